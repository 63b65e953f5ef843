#pragma once
// Threads for handlers that may block. Remote requests share a bounded number
// of threads, so a peer that opens many slow requests (bodies that dribble,
// long polls) cannot make the program start threads until the system refuses
// it any; what is over the bound waits in a queue. Loopback requests (the
// console, the docks, the hotkeys) are taken before any queued remote one and
// start a thread of their own when none is idle, so they never wait behind
// remote bodies. Idle threads linger a while for reuse and then end.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace quarro::server {

// The cores times four, at least 16.
size_t defaultHandlerCeiling();

class Workers {
 public:
  explicit Workers(std::chrono::milliseconds linger = std::chrono::seconds(30),
                   size_t ceiling = defaultHandlerCeiling());
  ~Workers();  // waits until every running job has returned
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  enum class Lane { Remote, Loopback };
  void submit(std::function<void()> job, Lane lane = Lane::Loopback);
  size_t threads() const;
  // Remote jobs waiting for a thread.
  size_t queued() const;

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;      // jobs for idle threads
    std::condition_variable doneCv;  // a thread ended
    std::deque<std::function<void()>> loopback;
    std::deque<std::function<void()>> remote;
    size_t idle = 0;
    size_t live = 0;
    size_t remoteRunning = 0;
    size_t ceiling = 16;
    bool stopping = false;
    std::chrono::milliseconds linger;
    // Whether an idle thread has something it may take now.
    bool takeable() const { return !loopback.empty() || (!remote.empty() && remoteRunning < ceiling); }
  };
  static void loop(std::shared_ptr<State> st);
  static void spawn(const std::shared_ptr<State>& st);
  std::shared_ptr<State> st_;
};

}  // namespace quarro::server
