/*
 * Makes one HTTP/1.1 request on a fresh connection and returns the status and body. A single
 * deadline, set before the name lookup, is shared by the connect, send and read waits, so a slow
 * early step leaves less for the later ones. The reply is collected whole until the peer closes,
 * and only then parsed.
 */
#include "launch/http_probe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/text.h"

namespace quarro::launch {
using base::Error;
using Clock = std::chrono::steady_clock;

namespace {
constexpr base::Kind ErrHTTP{"http"};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Never negative, since poll takes a negative timeout as wait forever.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

// True also when poll reports an error or hang-up; the caller's next socket call then tells which.
// After a signal the time left is worked out anew, so interruptions do not extend the wait.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  for (;;) {
    int rc = ::poll(&p, 1, remainingMs(deadline));
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

// Decodes a chunked body; false when it is malformed or incomplete.
bool dechunk(std::string_view in, std::string& out) {
  // For "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, the data starts at 3, and pos
  // moves to 10, where size 0 ends the body. Trailers after that are not read.
  size_t pos = 0;
  for (;;) {
    size_t eol = in.find("\r\n", pos);
    if (eol == std::string_view::npos) return false;
    size_t size = 0;
    auto hex = in.substr(pos, eol - pos);
    size_t i = 0;
    for (; i < hex.size(); ++i) {
      char c = hex[i];
      int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      // Stops at the first character that is no hex digit, so "1a;x" reads as 26 and the extension
      // is ignored.
      if (v < 0) break;
      // One more digit would overflow the multiplication by 16.
      if (size > (SIZE_MAX >> 4)) return false;
      size = size * 16 + size_t(v);
    }
    if (i == 0) return false;
    pos = eol + 2;
    if (size == 0) return true;
    if (in.size() < pos + size + 2) return false;
    out.append(in.substr(pos, size));
    pos += size + 2;
  }
}
}  // namespace

base::Result<HttpReply> httpRequest(const std::string& method, const std::string& host, const std::string& port,
                                    const std::string& path, std::chrono::milliseconds limit, size_t maxBody,
                                    const std::string& body) {
  auto deadline = Clock::now() + limit;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
    return Error::make(ErrHTTP, std::string("resolve: ") + gai_strerror(rc));
  }
  Fd sock;
  std::string lastErr = "connect failed";
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    // Non-blocking, so connect returns at once with EINPROGRESS and the deadline governs the wait.
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      // Writable only means the attempt is over; SO_ERROR tells whether it succeeded.
      if (waitFor(fd, POLLOUT, deadline)) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        rc = err == 0 ? 0 : -1;
        if (err) lastErr = std::strerror(err);
      } else {
        lastErr = "timeout";
      }
    } else if (rc != 0) {
      lastErr = std::strerror(errno);
    }
    if (rc == 0) {
      // From here sock closes the descriptor on every return; failed attempts are closed in the
      // loop.
      sock.fd = fd;
      break;
    }
    ::close(fd);
  }
  ::freeaddrinfo(res);
  if (sock.fd < 0) return Error::make(ErrHTTP, "connect: " + lastErr);

  // An IPv6 address needs brackets to set its colons apart from the port's: "::1" and 80 give
  // "[::1]:80".
  std::string hostHeader = host.find(':') != std::string::npos ? "[" + host + "]:" + port : host + ":" + port;
  // The read loop runs until end of stream, so it relies on "Connection: close" to make the server
  // hang up.
  std::string req = method + " " + path + " HTTP/1.1\r\nHost: " + hostHeader +
                    "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  size_t off = 0;
  while (off < req.size()) {
    if (!waitFor(sock.fd, POLLOUT, deadline)) return Error::make(ErrHTTP, "send: timeout");
    // May send only part, hence off. MSG_NOSIGNAL turns a closed peer into an error instead of a
    // SIGPIPE that would end the process.
    ssize_t n = ::send(sock.fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return Error::make(ErrHTTP, std::string("send: ") + std::strerror(errno));
    }
    off += size_t(n);
  }

  std::string in;
  // Leaves 64 KiB beyond the body for headers and chunk framing; the body's own limit is checked
  // after decoding.
  const size_t maxTotal = maxBody + 65536;
  char buf[16384];
  for (;;) {
    if (!waitFor(sock.fd, POLLIN, deadline)) return Error::make(ErrHTTP, "read: timeout");
    ssize_t n = ::recv(sock.fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return Error::make(ErrHTTP, std::string("read: ") + std::strerror(errno));
    }
    if (n == 0) break;
    in.append(buf, size_t(n));
    if (in.size() > maxTotal) return Error::make(ErrHTTP, "reply too large");
  }

  size_t headEnd = in.find("\r\n\r\n");
  if (headEnd == std::string::npos || !base::startsWith(in, "HTTP/1.")) return Error::make(ErrHTTP, "malformed reply");
  HttpReply reply;
  size_t sp = in.find(' ');
  // Makes sure three characters follow the space within the head: in "HTTP/1.1 200 OK" the space
  // is at 8 and the code at 9 to 11.
  if (sp == std::string::npos || sp + 4 > headEnd) return Error::make(ErrHTTP, "malformed status line");
  reply.status = std::atoi(in.substr(sp + 1, 3).c_str());
  // Lowercased for the header search alone; the body is cut from the untouched input.
  std::string head = base::toLower(in.substr(0, headEnd));
  std::string_view rest = std::string_view(in).substr(headEnd + 4);
  if (head.find("\r\ntransfer-encoding: chunked") != std::string::npos) {
    if (!dechunk(rest, reply.body)) return Error::make(ErrHTTP, "malformed chunked body");
  } else {
    reply.body = std::string(rest);
  }
  if (reply.body.size() > maxBody) return Error::make(ErrHTTP, "reply too large");
  return reply;
}

}  // namespace quarro::launch
