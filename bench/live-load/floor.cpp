#include "live-load/floor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

namespace quarro::bench {

namespace {

constexpr std::string_view kGenerationKey = "\"generation\":";

std::string chunk(std::string_view bytes) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  std::string out(size);
  out += bytes;
  out += "\r\n";
  return out;
}

// The frame around its generation number, so each show costs one small
// string join and the bytes stay the program's.
struct Template {
  std::string before, after;
  std::string frame(long generation) const { return chunk(before + std::to_string(generation) + after); }
};

Template split(const std::string& frame) {
  Template t;
  size_t at = frame.find(kGenerationKey);
  if (at == std::string::npos) return {frame, ""};
  at += kGenerationKey.size();
  size_t end = at;
  while (end < frame.size() && (frame[end] == '-' || (frame[end] >= '0' && frame[end] <= '9'))) ++end;
  t.before = frame.substr(0, at);
  t.after = frame.substr(end);
  return t;
}

struct Conn {
  int fd = -1;
  bool stream = false;
  bool waitsOut = false;  // EPOLLOUT armed for what is left in out
  std::string in, out;
};

class Floor {
 public:
  Floor(int listener, Template t) : listener_(listener), template_(std::move(t)) {}

  int run() {
    epfd_ = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;
    if (epfd_ < 0 || ::epoll_ctl(epfd_, EPOLL_CTL_ADD, listener_, &ev) != 0) return 1;
    epoll_event events[256];
    for (;;) {
      int k = ::epoll_wait(epfd_, events, 256, -1);
      if (k < 0 && errno != EINTR) return 1;
      for (int e = 0; e < k; ++e) {
        auto* c = static_cast<Conn*>(events[e].data.ptr);
        if (!c) {
          accept();
          continue;
        }
        if (events[e].events & EPOLLOUT) flush(*c);
        if (events[e].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) readable(*c);
      }
    }
  }

 private:
  void accept() {
    for (;;) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      auto c = std::make_unique<Conn>();
      c->fd = fd;
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = c.get();
      if (::epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        ::close(fd);
        continue;
      }
      conns_[fd] = std::move(c);
    }
  }

  void readable(Conn& c) {
    char buf[16384];
    for (;;) {
      ssize_t got = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (got > 0) {
        c.in.append(buf, size_t(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return drop(c);
    }
    while (request(c)) {
    }
  }

  // Answers one whole request at the front of c.in, if there is one.
  bool request(Conn& c) {
    size_t headEnd = c.in.find("\r\n\r\n");
    if (headEnd == std::string::npos) return false;
    std::string_view head(c.in.data(), headEnd);
    size_t body = 0;
    for (std::string_view key : {"Content-Length:", "content-length:"}) {
      size_t at = head.find(key);
      if (at != std::string_view::npos) body = std::strtoul(head.data() + at + key.size(), nullptr, 10);
    }
    if (c.in.size() < headEnd + 4 + body) return false;
    bool post = head.substr(0, 5) == "POST ";
    bool events = head.substr(0, 20) == "GET /api/app/events ";
    c.in.erase(0, headEnd + 4 + body);
    if (events) {
      c.stream = true;
      streams_.push_back(&c);
      put(c, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n" +
                 chunk("data: {\"k\":\"live\",\"d\":{\"version\":0}}\n\n") + template_.frame(generation_));
      return false;
    }
    if (post) {
      std::string frame = template_.frame(++generation_);
      for (Conn* s : streams_) put(*s, frame);
    }
    put(c, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    return true;
  }

  void put(Conn& c, std::string_view bytes) {
    if (c.out.empty()) {
      ssize_t sent = ::send(c.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent == ssize_t(bytes.size())) return;
      if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
      bytes.remove_prefix(size_t(std::max<ssize_t>(sent, 0)));
    }
    c.out += bytes;
    if (!c.waitsOut) watch(c, EPOLLIN | EPOLLOUT);
  }

  void flush(Conn& c) {
    while (!c.out.empty()) {
      ssize_t sent = ::send(c.fd, c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (sent <= 0) {
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        c.out.clear();
        break;
      }
      c.out.erase(0, size_t(sent));
    }
    watch(c, EPOLLIN);
  }

  void watch(Conn& c, uint32_t what) {
    epoll_event ev{};
    ev.events = what;
    ev.data.ptr = &c;
    ::epoll_ctl(epfd_, EPOLL_CTL_MOD, c.fd, &ev);
    c.waitsOut = (what & EPOLLOUT) != 0;
  }

  void drop(Conn& c) {
    if (c.stream)
      for (size_t i = 0; i < streams_.size(); ++i)
        if (streams_[i] == &c) {
          streams_[i] = streams_.back();
          streams_.pop_back();
          break;
        }
    ::epoll_ctl(epfd_, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    conns_.erase(c.fd);
  }

  int listener_;
  int epfd_ = -1;
  Template template_;
  long generation_ = 0;
  std::unordered_map<int, std::unique_ptr<Conn>> conns_;
  std::vector<Conn*> streams_;
};

}  // namespace

std::vector<std::string> floorArgs(const std::string& frame) { return {kFloorFlag, "{port}", frame}; }

int runFloor(int argc, char** argv) {
  if (argc < 2) return 2;
  int port = std::atoi(argv[0]);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4096) != 0) {
    std::fprintf(stderr, "floor: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
    return 1;
  }
  Floor f(fd, split(argv[1]));
  return f.run();
}

}  // namespace quarro::bench
