#pragma once
// Many clients of the console's event stream (GET /api/app/events), read by
// a few epoll threads rather than a thread each, so that the readers are not
// the bottleneck they measure. A client counts as reached when it has read
// the frame that carries the awaited value of a topic; its arrival time is
// taken as that frame is decoded.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace quarro::bench {

// The topics the benchmark waits on, and the counter each carries.
enum class Topic { Live = 0, Graphics = 1 };  // "version", "generation"

class Audience {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens n streams to 127.0.0.1:port of the calling thread's network and
  // returns once every client has read its first values of both topics.
  static base::Result<std::unique_ptr<Audience>> Open(int port, int n);
  ~Audience();
  Audience(const Audience&) = delete;
  Audience& operator=(const Audience&) = delete;

  int size() const { return int(clients_.size()); }
  // The lowest value of the topic any client holds.
  int64_t lowest(Topic t) const;
  // Arms a round before the change is made: it ends when every client holds
  // at least value.
  void expect(Topic t, int64_t value);
  // When the first and the last client of a round had the value.
  struct Arrivals {
    Clock::time_point first, last;
  };
  // Waits for the round, at most limit.
  base::Result<Arrivals> waitAll(std::chrono::milliseconds limit);
  // CPU time each reader thread has used so far (µs): set against a round's
  // latency it shows whether the readers could be what is measured.
  std::vector<double> readerCpuUs() const;

  struct Client;

 private:
  Audience() = default;
  void readLoop(int epfd);
  struct Seen {
    Client* client;
    Topic topic;
    int64_t value;
    Clock::time_point at;
  };
  // Decodes what came; each value read is stored at once and added to seen.
  void take(Client& c, const char* data, size_t n, std::vector<Seen>& seen);
  // Counts a batch of values into the round under one lock.
  void arrived(std::vector<Seen>& seen);

  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<int> epolls_;
  std::vector<std::thread> readers_;
  std::atomic<bool> stop_{false};
  std::atomic<int> ended_{0};

  std::mutex mu_;
  std::condition_variable cv_;
  int64_t round_ = 0;
  Topic topic_ = Topic::Live;
  int64_t target_ = INT64_MAX;
  int arrivedCount_ = 0;
  Arrivals arrivals_{};
};

}  // namespace quarro::bench
