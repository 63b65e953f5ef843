/*
 * Loads a server over blocking loopback sockets that stay open from one run to the next. Each run
 * gives every connection a thread and a receive buffer, and the thread sends a request only after
 * reading the whole reply to the last. Replies are cut out of the byte stream by their
 * Content-Length, so a server must send one with any body.
 */
#include "server/load.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace quarro::bench {

namespace {

// Reads one reply; returns its status, or -1.
int readReply(int fd, std::string& buf) {
  size_t headEnd;
  while ((headEnd = buf.find("\r\n\r\n")) == std::string::npos) {
    char tmp[16384];
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return -1;
    buf.append(tmp, size_t(n));
  }
  // Skips the nine characters of "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives 404.
  int status = std::atoi(buf.c_str() + 9);
  size_t len = 0;
  size_t cl = buf.find("Content-Length: ");
  if (cl == std::string::npos || cl > headEnd) cl = buf.find("content-length: ");
  // A match beyond headEnd lies in the body and is ignored. With no length the reply ends at its
  // head.
  if (cl != std::string::npos && cl < headEnd) len = std::strtoul(buf.c_str() + cl + 16, nullptr, 10);
  size_t total = headEnd + 4 + len;
  while (buf.size() < total) {
    char tmp[16384];
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return -1;
    buf.append(tmp, size_t(n));
  }
  // Bytes past this reply stay for the next call.
  buf.erase(0, total);
  return status;
}

}  // namespace

std::string getRequest(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: bench\r\n\r\n";
}

LoadPool::LoadPool(int port, int conns) {
  for (int i = 0; i < conns; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      // The other connections are still tried, but ok() stays false.
      ok_ = false;
      if (fd >= 0) ::close(fd);
      continue;
    }
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fds_.push_back(fd);
  }
}

LoadPool::~LoadPool() {
  for (int fd : fds_) ::close(fd);
}

long LoadPool::run(const std::string& request, int perConn, int wantStatus, long* failures) {
  std::atomic<long> good{0}, bad{0};
  std::vector<std::thread> threads;
  threads.reserve(fds_.size());
  for (int fd : fds_) {
    // fd is copied because the loop variable changes; the rest is shared by reference and outlives
    // the threads, which are joined below.
    threads.emplace_back([&, fd] {
      std::string buf;
      for (int i = 0; i < perConn; ++i) {
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
          // Counts this request and those not sent: at i = 150 of 200, 50 failures.
          bad += perConn - i;
          return;
        }
        int st = readReply(fd, buf);
        if (st == wantStatus) {
          ++good;
        } else {
          ++bad;
          if (st < 0) {
            // This request is already counted, so at i = 150 another 49 are added. A wrong status
            // alone keeps the connection going.
            bad += perConn - i - 1;
            return;
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  if (failures) *failures = bad.load();
  return good.load();
}

}  // namespace quarro::bench
