#pragma once
// Puts the summary on air when the match is decided (a drawn football match
// too) and takes it off when an undo reopens it. Only the transition counts,
// taken from the last snapshot seen, so a missed snapshot loses nothing.
#include <functional>
#include <memory>
#include <thread>

#include "store/store.h"

namespace quarro::graphics {

class Manager;

class SummaryWatcher {
 public:
  // Watches the store on a thread of its own from now on. summaryAuto tells
  // whether the look in force asks for the summary when a match is decided;
  // it is called on the watcher's thread.
  static std::unique_ptr<SummaryWatcher> Start(store::Store& store, Manager& graphics,
                                               std::function<bool()> summaryAuto);
  // Ends the thread and drops the subscription.
  ~SummaryWatcher();

 private:
  SummaryWatcher() = default;
  store::Subscription sub_;
  std::thread task_;
};

}  // namespace quarro::graphics
