#include "live-load/flood.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quarro::bench {

namespace {

const base::Kind ErrNamespace{"namespace"};

int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

}  // namespace

base::Result<std::unique_ptr<Namespace>> Namespace::Make() {
  if (::geteuid() != 0) return base::Error::make(ErrNamespace, "making a network namespace needs root");
  std::unique_ptr<Namespace> ns(new Namespace());
  std::string name = "quarro-bench-" + std::to_string(::getpid());
  if (run("ip netns add " + name) != 0) return base::Error::make(ErrNamespace, "ip netns add is not permitted here");
  ns->name_ = name;
  ns->address_ = "10.203.78.1";
  const std::vector<std::string> steps = {"link set lo up", "link add q0 type veth peer name q1",
                                          "addr add " + ns->address_ + "/24 dev q0", "link set q0 up",
                                          "link set q1 up"};
  for (const std::string& step : steps)
    if (run("ip -n " + name + " " + step) != 0) return base::Error::make(ErrNamespace, "ip -n … " + step + " failed");
  // The server closes the flood's surplus first, so its side holds the
  // TIME_WAIT entries; a wide port range keeps the peer able to reopen.
  run("ip netns exec " + name + " sysctl -q -w net.ipv4.ip_local_port_range='1024 65000'");
  run("ip netns exec " + name + " sysctl -q -w net.ipv4.tcp_tw_reuse=1");
  return ns;
}

Namespace::~Namespace() {
  leave();
  if (!name_.empty()) run("ip netns del " + name_);
}

base::Status Namespace::enter() {
  if (home_ < 0) home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  int fd = ::open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = home_ >= 0 && fd >= 0 && ::setns(fd, CLONE_NEWNET) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok) return base::Error::make(ErrNamespace, "could not enter " + name_);
  return {};
}

void Namespace::leave() {
  if (home_ < 0) return;
  ::setns(home_, CLONE_NEWNET);
  ::close(home_);
  home_ = -1;
}

// The thread is made here, so it shares the caller's network.
HalfOpenFlood::HalfOpenFlood(std::string addr, int port, int conns)
    : addr_(std::move(addr)), port_(port), conns_(conns), thread_([this] { run(); }) {}

HalfOpenFlood::~HalfOpenFlood() {
  stop_ = true;
  thread_.join();
}

void HalfOpenFlood::run() {
  const std::string head = "GET / HTTP/1.1\r\nHost: " + addr_ + "\r\nUser-Agent: half-open\r\n";
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(port_));
  ::inet_pton(AF_INET, addr_.c_str(), &to.sin_addr);
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<int> fds(size_t(conns_), -1);
  std::vector<bool> connected(size_t(conns_), false);
  std::vector<int> closedSlots;
  for (int i = 0; i < conns_; ++i) closedSlots.push_back(i);

  auto open = [&](int i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
      ::close(fd);
      return false;
    }
    epoll_event ev{};
    ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
    ev.data.u32 = uint32_t(i);
    ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    fds[size_t(i)] = fd;
    connected[size_t(i)] = false;
    opened_.fetch_add(1);
    return true;
  };
  auto drop = [&](int i) {
    ::close(fds[size_t(i)]);  // also takes it out of the epoll set
    fds[size_t(i)] = -1;
    if (connected[size_t(i)]) holding_.fetch_sub(1);
    closedSlots.push_back(i);
  };

  epoll_event events[256];
  while (!stop_) {
    std::vector<int> retry;
    for (int i : closedSlots)
      if (!open(i)) retry.push_back(i);
    closedSlots.swap(retry);
    // Out of ports or descriptors: the peer waits a moment, as any client would.
    refused_.fetch_add(long(closedSlots.size()));
    int k = ::epoll_wait(ep, events, 256, closedSlots.empty() ? 50 : 1);
    for (int e = 0; e < k; ++e) {
      int i = int(events[e].data.u32);
      int fd = fds[size_t(i)];
      if (fd < 0) continue;
      if ((events[e].events & EPOLLOUT) && !connected[size_t(i)]) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0 || ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) < 0) {
          drop(i);
          continue;
        }
        connected[size_t(i)] = true;
        holding_.fetch_add(1);
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP;
        ev.data.u32 = uint32_t(i);
        ::epoll_ctl(ep, EPOLL_CTL_MOD, fd, &ev);
      }
      if (events[e].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) drop(i);
      }
    }
  }
  for (int fd : fds)
    if (fd >= 0) ::close(fd);
  ::close(ep);
}

}  // namespace quarro::bench
