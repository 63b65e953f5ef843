#pragma once
// The re-registration of the system-wide keys, asked for at start, after a
// settings save and after every sport change. One worker runs it, reading
// the keys in force when it runs: two quick changes never race, and the
// newest state is the one left registered.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quarro::globalkeys {

class Refresher {
 public:
  explicit Refresher(std::function<void()> job);
  ~Refresher();
  Refresher(const Refresher&) = delete;
  Refresher& operator=(const Refresher&) = delete;

  // Never waits (it is called inside the store's change): the job runs once
  // more after the run under way, however often this was called meanwhile.
  void Request();
  // Waits for the run under way; later requests do nothing.
  void Close();

 private:
  void run();

  std::function<void()> job_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;
  bool closed_ = false;
  std::thread worker_;
};

}  // namespace quarro::globalkeys
