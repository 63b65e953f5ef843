#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "obs/conn.h"
#include "obs/ws.h"

namespace quarro::obs {

namespace {

using Clock = std::chrono::steady_clock;

std::string errnoText(int err) { return std::strerror(err); }

// One socket plus an eventfd that is raised whenever a waiter must look
// again: the deadline went into the past, or the connection was closed.
class TcpConn final : public Conn {
 public:
  TcpConn(int fd, int wake, std::string peer) : fd_(fd), wake_(wake), peer_(std::move(peer)) {}
  ~TcpConn() override {
    ::close(fd_);
    ::close(wake_);
  }

  base::Result<size_t> read(char* buf, size_t n) override {
    for (;;) {
      if (closed_.load()) return closedError("read");
      ssize_t r = ::recv(fd_, buf, n, 0);
      if (r > 0) return size_t(r);
      // Our own close shuts the socket down, which a reader sees as the end.
      if (closed_.load()) return closedError("read");
      if (r == 0) return base::Error::plain(ErrEOF, "EOF");
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return netError("read", errno);
      if (auto st = waitFor(POLLIN, "read"); !st) return st.error();
    }
  }

  base::Status write(std::string_view data) override {
    while (!data.empty()) {
      if (closed_.load()) return closedError("write");
      ssize_t r = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (r >= 0) {
        data.remove_prefix(size_t(r));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return netError("write", errno);
      if (auto st = waitFor(POLLOUT, "write"); !st) return st;
    }
    return base::Status::Ok();
  }

  // Closing twice is fine: the reader closes at its end, perhaps just
  // before its owner does.
  base::Status close() override {
    if (closed_.exchange(true)) return base::Status::Ok();
    ::shutdown(fd_, SHUT_RDWR);
    raise();
    return base::Status::Ok();
  }

  void setDeadline(std::optional<TimePoint> deadline) override {
    {
      std::lock_guard lk(mu_);
      deadline_ = deadline;
    }
    // Waiters computed their timeout from the old deadline; an earlier one
    // must reach them now. A later one they pick up after their next wake.
    raise();
  }

 private:
  void raise() {
    uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(wake_, &one, sizeof one);
  }

  base::Status waitFor(short events, const char* op) {
    for (;;) {
      std::optional<TimePoint> deadline;
      {
        std::lock_guard lk(mu_);
        deadline = deadline_;
      }
      int timeout = -1;
      if (deadline) {
        auto now = Clock::now();
        if (now >= *deadline) return timeoutError(op);
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
        timeout = ms > 1000000 ? 1000000 : int(ms);
      }
      pollfd p[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
      int r = ::poll(p, 2, timeout);
      if (r < 0 && errno != EINTR) return netError(op, errno);
      if (closed_.load()) return closedError(op);
      if (r > 0 && (p[1].revents & POLLIN)) {
        // Consume the wake-up; every waiter re-reads the deadline below, and
        // one that lost the race for the counter does so at its next turn.
        uint64_t v;
        [[maybe_unused]] auto n = ::read(wake_, &v, sizeof v);
        continue;
      }
      if (r > 0 && p[0].revents) return base::Status::Ok();
    }
  }

  base::Error netError(const char* op, int err) const {
    return base::Error::plain(ErrNet, fmt::format("{} tcp {}: {}", op, peer_, errnoText(err)));
  }
  base::Error closedError(const char* op) const {
    return base::Error::plain(ErrNetClosed, fmt::format("{} tcp {}: use of closed network connection", op, peer_));
  }
  base::Error timeoutError(const char* op) const {
    return base::Error::plain(ErrTimeout, fmt::format("{} tcp {}: i/o timeout", op, peer_));
  }

  int fd_;
  int wake_;
  std::string peer_;
  std::atomic<bool> closed_{false};
  std::mutex mu_;
  std::optional<TimePoint> deadline_;
};

// Waits for a non-blocking connect within the context; the context's
// cancellation raises the wake descriptor.
base::Status waitConnect(const base::Context& ctx, int fd, int wake) {
  auto watch = ctx.onCancel([wake] {
    uint64_t one = 1;
    [[maybe_unused]] auto r = ::write(wake, &one, sizeof one);
  });
  for (;;) {
    if (auto st = ctx.err(); !st) return st;
    int timeout = -1;
    if (auto d = ctx.deadline()) {
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(*d - Clock::now()).count();
      timeout = ms < 0 ? 0 : ms > 1000000 ? 1000000 : int(ms);
    }
    pollfd p[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
    int r = ::poll(p, 2, timeout);
    if (r < 0 && errno != EINTR) return base::Error::plain(ErrNet, errnoText(errno));
    if (r > 0 && p[0].revents) {
      int soerr = 0;
      socklen_t len = sizeof soerr;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
      if (soerr) return base::Error::plain(ErrNet, errnoText(soerr));
      return base::Status::Ok();
    }
  }
}

}  // namespace

base::Result<std::unique_ptr<Conn>> dialTCP(const base::Context& ctx, const std::string& host, int port) {
  // A port is never cut to 16 bits: 70000 must not quietly dial 4464.
  if (port < 1 || port > 65535) {
    return base::Error::plain(ErrInvalid, fmt::format("obs: port {} is outside 1..65535", port));
  }
  std::string addr = hostPort(host, port);
  if (auto st = ctx.err(); !st) return st.error().wrap("dial tcp " + addr);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  int gai = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &res);
  if (gai != 0) {
    return base::Error::plain(ErrNet, fmt::format("dial tcp {}: lookup {}: {}", addr, host, ::gai_strerror(gai)));
  }
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> hold(res, ::freeaddrinfo);

  base::Error last = base::Error::plain(ErrNet, fmt::format("dial tcp {}: no address", addr));
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last = base::Error::plain(ErrNet, fmt::format("dial tcp {}: socket: {}", addr, errnoText(errno)));
      continue;
    }
    int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
      ::close(fd);
      return base::Error::plain(ErrNet, fmt::format("dial tcp {}: eventfd: {}", addr, errnoText(errno)));
    }
    base::Status st;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno == EINPROGRESS) {
        st = waitConnect(ctx, fd, wake);
      } else {
        st = base::Error::plain(ErrNet, errnoText(errno));
      }
    }
    if (st) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      // The connect wake-ups may have left the counter raised.
      uint64_t v;
      [[maybe_unused]] auto n = ::read(wake, &v, sizeof v);
      return std::unique_ptr<Conn>(new TcpConn(fd, wake, addr));
    }
    ::close(fd);
    ::close(wake);
    if (st.error().is(base::ErrCanceled) || st.error().is(base::ErrDeadlineExceeded)) {
      return st.error().wrap("dial tcp " + addr);
    }
    last = st.error().withMessage(fmt::format("dial tcp {}: connect: {}", addr, st.error().message()));
  }
  return last;
}

}  // namespace quarro::obs
