/*
 * A small blocking HTTP/1.1 client over a plain socket, for tests that need control over the exact
 * bytes sent. Received bytes collect in buf_, where the line, chunk and body readers take what
 * they need and leave the rest for the next call. They all wait through fill(), which works
 * towards a fixed deadline and sets eof_ once the peer is gone. request() builds a message, sends
 * it and reads the reply, keeping the connection for the next call unless eof_ is set.
 */
#include "server/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarro::testing {

namespace {

const base::Kind ErrClient{"http client"};

// Compares without regard to case, for field names and also for values such as "chunked" and
// "close". The casts matter because std::tolower is undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

bool hasField(const Fields& f, std::string_view name) {
  for (auto& [k, v] : f)
    if (sameName(k, name)) return true;
  return false;
}

}  // namespace

// Returns the first field of that name. A missing field and an empty one both give an empty
// string; has() tells them apart.
std::string Reply::header(std::string_view name) const {
  for (auto& [k, v] : headers)
    if (sameName(k, name)) return v;
  return {};
}

bool Reply::has(std::string_view name) const { return hasField(headers, name); }

// Opens nothing yet: the first request() or sendRaw() connects.
HttpClient::HttpClient(std::string host, int port) : host_(std::move(host)), port_(port) {}
HttpClient::~HttpClient() { close(); }

// Can be called repeatedly. The buffer and eof_ are reset with the socket, so leftovers of one
// connection are never read as the start of the next reply.
void HttpClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_.clear();
  eof_ = false;
}

// Drops the current connection first, then tries the host as an IPv4 and next as an IPv6 literal.
// Names are not looked up, so "localhost" is an error here.
base::Status HttpClient::connect() {
  close();
  sockaddr_storage ss{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (inet_pton(AF_INET, host_.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(uint16_t(port_));
    len = sizeof *v4;
  } else if (inet_pton(AF_INET6, host_.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(uint16_t(port_));
    len = sizeof *v6;
  } else {
    return base::Error::make(ErrClient, "not an IP literal: " + host_);
  }
  int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::Error::make(ErrClient, std::string("socket: ") + strerror(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0) {
    // Saved first, since ::close may overwrite errno before the message is built.
    int e = errno;
    ::close(fd);
    return base::Error::make(ErrClient, std::string("connect: ") + strerror(e));
  }
  int one = 1;
  // Sends small writes at once instead of holding them back to be merged with later ones.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_ = fd;
  return {};
}

base::Status HttpClient::sendRaw(std::string_view bytes) {
  if (fd_ < 0) {
    if (auto st = connect(); !st) return st;
  }
  while (!bytes.empty()) {
    // One call may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to a
    // closed peer into an error instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Error::make(ErrClient, std::string("send: ") + strerror(errno));
    }
    bytes.remove_prefix(size_t(n));
  }
  return {};
}

// Appends the result of one successful recv to buf_, so callers loop until they have enough. A
// timeout leaves eof_ false, while a close or a receive error sets it; readReply() and
// closedWithin() rely on that difference.
base::Status HttpClient::fill(std::chrono::steady_clock::time_point deadline) {
  if (fd_ < 0) return base::Error::make(ErrClient, "not connected");
  if (eof_) return base::Error::make(ErrClient, "connection closed");
  for (;;) {
    // Worked out anew on each pass, so interrupted calls do not stretch the wait. Less than a
    // whole millisecond rounds down to zero and counts as a timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return base::Error::make(ErrClient, "timeout");
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, int(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return base::Error::make(ErrClient, "timeout");
    char tmp[65536];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof_ = true;
      return base::Error::make(ErrClient, n == 0 ? "connection closed" : std::string("recv: ") + strerror(errno));
    }
    buf_.append(tmp, size_t(n));
    return {};
  }
}

// Returns the line without its CRLF. On failure the partial line stays in buf_, so a later call
// can complete it.
base::Result<std::string> HttpClient::readLine(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    size_t nl = buf_.find("\r\n");
    if (nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 2);
      return line;
    }
    if (auto st = fill(deadline); !st) return st.error();
  }
}

base::Result<std::string> HttpClient::readExactly(size_t n, std::chrono::steady_clock::time_point deadline) {
  while (buf_.size() < n)
    if (auto st = fill(deadline); !st) return st.error();
  std::string out = buf_.substr(0, n);
  buf_.erase(0, n);
  return out;
}

// Reads up to the blank line and leaves the body in buf_. Informational 1xx heads are noted in
// interim and their fields dropped; the same deadline covers them and the final head.
base::Result<Reply> HttpClient::readHead(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  Reply r;
  for (;;) {
    auto line = readLine(deadline);
    if (!line.ok()) return line.error();
    // "HTTP/1.1 200 OK"
    if (line->size() < 12 || line->compare(0, 5, "HTTP/") != 0)
      return base::Error::make(ErrClient, "bad status line: " + *line);
    // "HTTP/1.1 " is nine characters long, so the code starts at offset 9, and the length check
    // above ensures three characters there.
    int status = std::atoi(line->c_str() + 9);
    Fields fields;
    for (;;) {
      auto h = readLine(deadline);
      if (!h.ok()) return h.error();
      if (h->empty()) break;
      size_t colon = h->find(':');
      if (colon == std::string::npos) return base::Error::make(ErrClient, "bad header: " + *h);
      std::string v = h->substr(colon + 1);
      size_t b = v.find_first_not_of(" \t");
      // Leading blanks are cut and trailing ones kept; a value made only of blanks becomes empty.
      v = b == std::string::npos ? "" : v.substr(b);
      fields.emplace_back(h->substr(0, colon), v);
    }
    if (status >= 100 && status < 200) {
      r.interim.push_back(status);
      continue;
    }
    r.status = status;
    r.headers = std::move(fields);
    return r;
  }
}

// An empty string means the last chunk, since a chunk with data is never empty.
base::Result<std::string> HttpClient::readChunk(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Nothing is taken from the buffer until the whole chunk is in it: a read
  // that runs out of time halfway leaves the next call where this one began,
  // instead of reading the chunk's middle as a size line.
  for (;;) {
    size_t nl = buf_.find("\r\n");
    if (nl != std::string::npos) {
      // Parsing stops at the first character that is not a hex digit, so an extension is ignored:
      // "1a;x" gives 26.
      size_t size = std::strtoul(buf_.c_str(), nullptr, 16);
      if (size == 0) {
        // Trailer fields, then the blank line.
        size_t end = buf_.find("\r\n\r\n", nl);
        // The search began at the size line's own CRLF, so "0\r\n\r\n" without trailers matches
        // too: nl and end are both 1 and five bytes go.
        if (end != std::string::npos) {
          buf_.erase(0, end + 4);
          return std::string();
        }
      } else if (buf_.size() >= nl + 2 + size + 2) {
        // For "5\r\nhello\r\n" nl is 1, so ten bytes must be buffered; the data starts at offset
        // 3.
        std::string data = buf_.substr(nl + 2, size);
        buf_.erase(0, nl + 2 + size + 2);
        return data;
      }
    }
    if (auto st = fill(deadline); !st) return st.error();
  }
}

base::Result<Reply> HttpClient::readReply(std::chrono::milliseconds timeout, bool headOnly) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto head = readHead(timeout);
  if (!head.ok()) return head.error();
  Reply r = std::move(*head);
  // These replies have no body even if they carry a Content-Length; waiting for one would end in a
  // timeout.
  if (headOnly || r.status == 204 || r.status == 304) return r;
  std::string te = r.header("Transfer-Encoding");
  if (sameName(te, "chunked")) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      auto c = readChunk(std::max(left, std::chrono::milliseconds(1)));
      if (!c.ok()) return c.error();
      if (c->empty()) break;
      r.body += *c;
    }
  } else if (r.has("Content-Length")) {
    auto body = readExactly(std::strtoull(r.header("Content-Length").c_str(), nullptr, 10), deadline);
    if (!body.ok()) return body.error();
    r.body = std::move(*body);
  } else {
    // Without a length the body runs until the peer closes. fill() fails on both a close and a
    // timeout, so eof_ decides which of them ended the loop.
    while (fill(deadline)) {
    }
    if (!eof_) return base::Error::make(ErrClient, "timeout reading a body without length");
    r.body = std::exchange(buf_, {});
  }
  // The server will not take another request on this connection, so the next request() has to open
  // a new one.
  if (sameName(r.header("Connection"), "close")) eof_ = true;
  return r;
}

base::Result<Reply> HttpClient::request(std::string_view method, std::string_view target, std::string_view body,
                                        const Fields& headers) {
  if (fd_ < 0 || eof_) {
    if (auto st = connect(); !st) return st.error();
  }
  std::string req;
  req += method;
  req += ' ';
  req += target;
  req += " HTTP/1.1\r\n";
  if (!hasField(headers, "Host")) {
    // A colon means an IPv6 literal, which needs brackets to keep it apart from the port, as in
    // "[::1]:8080".
    bool v6 = host_.find(':') != std::string::npos;
    req += "Host: " + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_) + "\r\n";
  }
  for (auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  // POST and PUT state a length of 0 for an empty body. A length or transfer coding given by the
  // caller is sent as it is, even if it does not match the body.
  if (!hasField(headers, "Content-Length") && !hasField(headers, "Transfer-Encoding") &&
      (!body.empty() || method == "POST" || method == "PUT"))
    req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n";
  req += body;
  if (auto st = sendRaw(req); !st) return st.error();
  return readReply(std::chrono::seconds(10), method == "HEAD");
}

// Hands over buffered bytes at once, or else what a single receive brings, which may be a fragment
// of a reply.
base::Result<std::string> HttpClient::readAvailable(std::chrono::milliseconds timeout) {
  if (buf_.empty()) {
    if (auto st = fill(std::chrono::steady_clock::now() + timeout); !st) return st.error();
  }
  return std::exchange(buf_, {});
}

// Throws away whatever arrives until the peer closes or resets. Running out of time returns false,
// as does having no connection.
bool HttpClient::closedWithin(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!eof_) {
    buf_.clear();
    auto st = fill(deadline);
    if (!st && !eof_) return false;
  }
  return true;
}

}  // namespace quarro::testing
