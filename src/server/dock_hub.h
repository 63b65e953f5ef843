#pragma once
// The score dock's state that the server keeps between requests: the page it
// shows and its side swap, and the wake-up of the dock descriptions' long
// polls with the watchers that wake it.
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "server/http.h"

namespace quarro::server {

class DockHub {
 public:
  // Wakes every poll that waits now.
  void bump();
  // The signal a poll waits on.
  std::shared_ptr<Signal> next();
  // Runs start once, on the first call, unless the hub has stopped; the
  // watchers it adds then live until stop.
  void startOnce(const std::function<void()>& start);
  // A watcher that bumps the hub; stop ends it (called once, at shutdown).
  void addWatcher(std::function<void()> stop);
  // Ends every watcher; the hub is not started again.
  void stop();

 private:
  std::mutex startMu_;
  bool started_ = false;
  bool stopped_ = false;
  std::mutex mu_;
  std::shared_ptr<Signal> wake_;
  std::vector<std::function<void()>> watchers_;
};

// The score dock's page ("match" or "setup") and side swap.
class ScoreDockPage {
 public:
  std::string page() const;
  bool swap() const;
  void setPage(std::string page);
  void setSwap(bool swap);

 private:
  mutable std::shared_mutex mu_;
  std::string page_;
  bool swap_ = false;
};

}  // namespace quarro::server
