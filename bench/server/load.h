#pragma once
// A keep-alive load loop for HTTP benchmarks: many connections to a loopback
// port, each on its own thread sending one fixed request after another and
// reading each reply before the next. Reused by the route benchmarks.
#include <string>
#include <vector>

namespace quarro::bench {

class LoadPool {
 public:
  // Opens conns connections to 127.0.0.1:port.
  LoadPool(int port, int conns);
  ~LoadPool();
  LoadPool(const LoadPool&) = delete;
  LoadPool& operator=(const LoadPool&) = delete;

  bool ok() const { return ok_; }
  // Every connection sends `request` perConn times in turn; returns how many
  // replies had the status wanted (anything else counts as a failure).
  long run(const std::string& request, int perConn, int wantStatus, long* failures = nullptr);

 private:
  std::vector<int> fds_;
  bool ok_ = true;
};

// "GET <target> HTTP/1.1" with a Host header.
std::string getRequest(const std::string& target);

}  // namespace quarro::bench
