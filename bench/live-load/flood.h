#pragma once
// Another machine, made in a network namespace of the benchmark's own: a
// veth pair gives an address that is not loopback, and nothing leaves the
// namespace. A program started from a thread inside it runs inside it.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"

namespace quarro::bench {

class Namespace {
 public:
  // An error says why none can be made here (not root, not permitted).
  static base::Result<std::unique_ptr<Namespace>> Make();
  ~Namespace();  // leaves it and removes it
  Namespace(const Namespace&) = delete;
  Namespace& operator=(const Namespace&) = delete;

  // The peer's address inside the namespace.
  const std::string& address() const { return address_; }
  // Moves the calling thread in; sockets and children made meanwhile stay
  // there. leave() moves it back.
  base::Status enter();
  void leave();

 private:
  Namespace() = default;
  std::string name_;
  std::string address_;
  int home_ = -1;  // the thread's own network while it is inside
};

// Keeps conns connections from the calling thread's network to addr:port,
// each with a request head it never finishes; every one the server closes is
// opened again at once.
class HalfOpenFlood {
 public:
  HalfOpenFlood(std::string addr, int port, int conns);
  ~HalfOpenFlood();
  HalfOpenFlood(const HalfOpenFlood&) = delete;
  HalfOpenFlood& operator=(const HalfOpenFlood&) = delete;

  long opened() const { return opened_.load(); }
  long refused() const { return refused_.load(); }  // connects that failed at once
  int holding() const { return holding_.load(); }   // connected and not yet closed

 private:
  void run();

  std::string addr_;
  int port_;
  int conns_;
  std::atomic<bool> stop_{false};
  std::atomic<long> opened_{0}, refused_{0};
  std::atomic<int> holding_{0};
  std::thread thread_;
};

}  // namespace quarro::bench
