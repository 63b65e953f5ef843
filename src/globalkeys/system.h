#pragma once
// The seam between the registry and the system's hotkey thread: what they
// share, and what each system's layer provides.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "globalkeys/globalkeys.h"

namespace quarro::globalkeys::detail {

inline constexpr size_t kMaxRequests = 4;

struct Request {
  std::vector<std::string> keys;
  // Filled by the hotkey thread under Shared::mu.
  std::shared_ptr<std::optional<std::vector<std::string>>> reply;
};

struct Shared {
  PressFn onPress;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Request> reqs;
  bool done = false;  // the hotkey thread has ended
  int presses = 0;    // press tasks under way

  // On the hotkey thread: the next waiting request, without waiting.
  std::optional<Request> take();
  void answer(const Request& r, std::vector<std::string> failed);
  // Starts a task that calls onPress; the hotkey thread never waits for it.
  static void press(const std::shared_ptr<Shared>& self, std::string key);
  // The hotkey thread's last act.
  void finish();
};

// The system's hotkey thread. Started by startThread, which returns once the
// thread is ready to be woken.
class Thread {
 public:
  virtual ~Thread() = default;
  // Asks the thread to serve the waiting requests; false when it cannot be
  // reached.
  virtual bool Wake() = 0;
  // Ends the thread (its keys unregistered) and waits for it.
  virtual void Quit() = 0;
};

std::unique_ptr<Thread> startThread(std::shared_ptr<Shared> shared);

}  // namespace quarro::globalkeys::detail
