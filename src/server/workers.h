#pragma once
// Threads for handlers that may block. A job never waits for another one to
// end: when no thread is idle a new one starts, so an event stream that stays
// open for hours or a 90-second install holds up nobody. Idle threads linger
// a while for reuse and then end.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quarro::server {

class Workers {
 public:
  explicit Workers(std::chrono::milliseconds linger = std::chrono::seconds(30));
  ~Workers();  // waits until every running job has returned
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void submit(std::function<void()> job);
  size_t threads() const;

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;      // jobs for idle threads
    std::condition_variable doneCv;  // a thread ended
    std::deque<std::function<void()>> jobs;
    size_t idle = 0;
    size_t live = 0;
    bool stopping = false;
    std::chrono::milliseconds linger;
  };
  static void loop(std::shared_ptr<State> st);
  std::shared_ptr<State> st_;
};

}  // namespace quarro::server
