/*
 * Speaks just enough HTTP and WebSocket framing over blocking sockets for a test to script the
 * server's half of a conversation. The FakeServer constructor binds and starts the acceptor
 * thread, which records connection descriptors and starts a worker per connection; the destructor
 * wakes the threads, joins them and only then closes the connections. Within a worker, Peer reads
 * through one buffer, so handshake and frames must be taken in order from the same Peer. playObs
 * sits on top and drives a session from Hello to the request loop.
 */
#include "obs/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace quarro::obs::testkit {

namespace {

// Worked out here with libcrypto directly, not with the client's helpers.
std::string base64Digest(const EVP_MD* md, const std::string& in) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(in.data(), in.size(), out, &n, md, nullptr);
  // Base64 turns every 3 bytes, or part of 3, into 4 characters: a 20-byte SHA-1 gives 28, a
  // 32-byte SHA-256 gives 44. EVP_EncodeBlock also writes a closing NUL that its return value
  // leaves out; it lands on the string's own terminator.
  std::string b64(4 * ((n + 2) / 3), '\0');
  int k = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), out, int(n));
  b64.resize(size_t(k));
  return b64;
}

// RFC 6455 hashes the key's text as it was sent, not decoded, followed by the protocol's fixed
// GUID.
std::string expectedAccept(const std::string& key) {
  return base64Digest(EVP_sha1(), key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
}

// Returns base64 text, not the raw digest, so nesting two calls hashes the 44 characters of the
// inner result.
std::string b64sha256(const std::string& in) { return base64Digest(EVP_sha256(), in); }

bool sendAll(int fd, const char* p, size_t n) {
  while (n) {
    // MSG_NOSIGNAL makes a send to a vanished client fail with an error; a SIGPIPE would by
    // default end the whole test process.
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Needs all n bytes: an orderly close partway counts as failure, while n == 0 succeeds without
// touching the socket.
bool recvAll(int fd, char* p, size_t n) {
  while (n) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      return false;
    }
    p += r;
    n -= size_t(r);
  }
  return true;
}

}  // namespace

bool Peer::readN(char* dst, size_t n) {
  while (n) {
    if (pos_ < buf_.size()) {
      size_t k = std::min(n, buf_.size() - pos_);
      std::memcpy(dst, buf_.data() + pos_, k);
      pos_ += k;
      dst += k;
      n -= k;
      continue;
    }
    // Reached only once the buffer is used up, so clearing it loses nothing.
    buf_.clear();
    pos_ = 0;
    // Large remainders go straight to dst without a second copy. With 1000 bytes buffered and
    // 100000 wanted, the other 99000 are read here, and exactly that many, so no byte of the next
    // frame is taken.
    if (n >= 65536) return recvAll(fd_, dst, n);
    char tmp[65536];
    ssize_t r = ::recv(fd_, tmp, sizeof tmp, 0);
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      return false;
    }
    // May hold more than was asked for, such as a frame sent right behind the handshake; the
    // surplus waits for the next call.
    buf_.assign(tmp, size_t(r));
  }
  return true;
}

std::optional<std::string> Peer::readHead() {
  std::string head;
  char c;
  while (head.size() < 65536) {
    if (!readN(&c, 1)) return std::nullopt;
    head += c;
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
  }
  requestHead = head;
  size_t at = head.find("Sec-WebSocket-Key: ");
  if (at != std::string::npos) {
    size_t end = head.find("\r\n", at);
    key = head.substr(at + 19, end - at - 19);
  }
  return head;
}

bool Peer::writeRaw(std::string_view bytes) { return sendAll(fd_, bytes.data(), bytes.size()); }

// Reads the head itself, so a script that has already called readHead would wait here for a second
// request.
bool Peer::accept(std::string_view protocol) {
  if (!readHead()) return false;
  std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
  reply += "Sec-WebSocket-Accept: " + expectedAccept(key) + "\r\n";
  if (!protocol.empty()) reply += "Sec-WebSocket-Protocol: " + std::string(protocol) + "\r\n";
  reply += "\r\n";
  return writeRaw(reply);
}

std::optional<Peer::Frame> Peer::readFrame() {
  unsigned char h[2];
  if (!readN(reinterpret_cast<char*>(h), 2)) return std::nullopt;
  Frame f;
  f.fin = h[0] & 0x80;
  f.opcode = h[0] & 0x0f;
  bool masked = h[1] & 0x80;
  uint64_t len = h[1] & 0x7f;
  // 126 and 127 are markers for a big-endian length in the next 2 or 8 bytes; 126 followed by 01
  // 00 means 256.
  if (len == 126 || len == 127) {
    unsigned char e[8];
    size_t k = len == 126 ? 2 : 8;
    if (!readN(reinterpret_cast<char*>(e), k)) return std::nullopt;
    len = 0;
    for (size_t i = 0; i < k; i++) len = (len << 8) | e[i];
  }
  // Checked before the resize, so a wild length cannot force a huge allocation. The payload stays
  // unread, so the stream is no longer at a frame boundary.
  if (len > (64u << 20)) return std::nullopt;
  unsigned char mk[4] = {0, 0, 0, 0};
  if (masked && !readN(reinterpret_cast<char*>(mk), 4)) return std::nullopt;
  f.payload.resize(len);
  if (!readN(f.payload.data(), len)) return std::nullopt;
  if (masked) {
    // Word at a time: the benchmarks count this server's time too.
    uint32_t k32;
    // Copying the key in memory order and doubling it lines each payload byte i up with mk[i & 3]
    // on either byte order. Words are two keys long, so the tail stays in step: of 13 bytes, 8 go
    // as one word and byte 8 starts again at mk[0].
    std::memcpy(&k32, mk, 4);
    uint64_t k64 = (uint64_t(k32) << 32) | k32;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
      uint64_t w;
      std::memcpy(&w, f.payload.data() + i, 8);
      w ^= k64;
      std::memcpy(f.payload.data() + i, &w, 8);
    }
    for (; i < len; i++) f.payload[i] = char(f.payload[i] ^ mk[i & 3]);
  }
  return f;
}

// Frames go out unmasked, as the protocol demands of a server. A 300-byte payload gets the length
// bytes 126, 1, 44.
bool Peer::writeFrame(int opcode, std::string_view payload, bool fin) {
  std::string out;
  out += char((fin ? 0x80 : 0) | (opcode & 0x0f));
  size_t n = payload.size();
  if (n <= 125) {
    out += char(n);
  } else if (n <= 65535) {
    out += char(126);
    out += char(n >> 8);
    out += char(n & 0xff);
  } else {
    out += char(127);
    for (int s = 56; s >= 0; s -= 8) out += char((uint64_t(n) >> s) & 0xff);
  }
  out.append(payload);
  return writeRaw(out);
}

// Skips other frames, pings included, without answering them, and does not look at fin.
std::optional<std::string> Peer::readText() {
  for (;;) {
    auto f = readFrame();
    if (!f || f->opcode == 8) return std::nullopt;
    if (f->opcode == 1 || f->opcode == 2) return f->payload;
  }
}

bool Peer::sendJSON(const Json& j) { return writeFrame(1, j.dump()); }

bool Peer::sendClose(int code) {
  // The code travels high byte first: 4009 becomes 0F A9.
  char b[2] = {char(code >> 8), char(code & 0xff)};
  return writeFrame(8, std::string_view(b, 2));
}

// Wakes a blocked read but leaves the descriptor open, since FakeServer closes it after joining
// the workers.
void Peer::shutdown() { ::shutdown(fd_, SHUT_RDWR); }

FakeServer::FakeServer(std::function<void(Peer&)> script) : script_(std::move(script)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, read back below, so servers can run side by side.
  a.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 64) != 0) {
    throw std::runtime_error("fake server: cannot listen on loopback");
  }
  socklen_t len = sizeof a;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

FakeServer::~FakeServer() {
  // Set before the shutdown, so that when accept fails the acceptor sees the flag and returns.
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  // After this join nothing adds to fds_ or workers_, which is why the loops below can walk them
  // without the lock.
  acceptor_.join();
  ::close(listenFd_);
  {
    std::lock_guard lk(mu_);
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& t : workers_) t.join();
  // Closing waits for the workers, because a closed number could be reused while a worker still
  // reads from it. A script blocked on anything but its socket holds up the destructor.
  for (int fd : fds_) ::close(fd);
}

void FakeServer::acceptLoop() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    accepted_++;
    std::lock_guard lk(mu_);
    // Catches a connection accepted just as the destructor began.
    if (stopping_) {
      ::close(fd);
      return;
    }
    fds_.push_back(fd);
    workers_.emplace_back([this, fd] {
      char first = 0;
      // Peeking leaves the byte in place for whoever reads next. It also blocks until the client
      // sends something or closes, so no script starts before that.
      if (::recv(fd, &first, 1, MSG_PEEK) == 1 && first != 'G') {
        rawEcho(fd);
      } else {
        Peer p(fd);
        script_(p);
      }
      ::shutdown(fd, SHUT_RDWR);
    });
  }
}

void FakeServer::rawEcho(int fd) {
  std::string buf;
  for (;;) {
    unsigned char h[4];
    if (!recvAll(fd, reinterpret_cast<char*>(h), 4)) return;
    uint32_t n = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
    // Header and payload share one buffer so that the reply leaves in one piece.
    buf.resize(4 + n);
    std::memcpy(buf.data(), h, 4);
    if (!recvAll(fd, buf.data() + 4, n)) return;
    if (!sendAll(fd, buf.data(), buf.size())) return;
  }
}

Json okReply(const Json& request, Json responseData) {
  // The id is echoed so the client can match reply to request; a missing field becomes an empty
  // string.
  Json d = {{"requestType", request.value("requestType", "")},
            {"requestId", request.value("requestId", "")},
            {"requestStatus", {{"result", true}, {"code", 100}}}};
  if (!responseData.is_null()) d["responseData"] = std::move(responseData);
  return d;
}

Json failReply(const Json& request, int code, std::string comment) {
  Json st = {{"result", false}, {"code", code}};
  if (!comment.empty()) st["comment"] = comment;
  return {{"requestType", request.value("requestType", "")},
          {"requestId", request.value("requestId", "")},
          {"requestStatus", st}};
}

void playObs(Peer& p, const ObsScript& s) {
  if (!p.accept()) return;
  const std::string salt = "c2FsdHNhbHQ=", challenge = "Y2hhbGxlbmdl";
  Json hello = {{"op", 0}, {"d", {{"obsWebSocketVersion", s.version}, {"rpcVersion", 1}}}};
  if (!s.password.empty()) hello["d"]["authentication"] = {{"challenge", challenge}, {"salt", salt}};
  if (!p.sendJSON(hello)) return;
  auto id = p.readText();
  if (!id) return;
  // With exceptions off, malformed text yields a non-object and ends the session, where a throw
  // would escape the worker thread and terminate the process.
  Json ident = Json::parse(*id, nullptr, false);
  if (!ident.is_object() || ident.value("op", -1) != 1) return;
  // Runs before the password check, so it also sees rejected attempts.
  if (s.onIdentify) s.onIdentify(ident["d"]);
  if (s.dropAfterIdentify) return;
  if (!s.password.empty()) {
    std::string want = b64sha256(b64sha256(s.password + salt) + challenge);
    if (ident["d"].value("authentication", "") != want) {
      p.sendClose(4009);
      // Returning at once would let the worker shut the socket down before the client has reacted.
      p.readFrame();  // the client's echo, if any
      return;
    }
  }
  if (!p.sendJSON({{"op", 2}, {"d", {{"negotiatedRpcVersion", 1}}}})) return;
  // Runs on this same thread, so requests wait until it returns.
  if (s.afterIdentified) s.afterIdentified(p);
  for (;;) {
    auto msg = p.readText();
    if (!msg) return;
    if (s.handleRaw) {
      if (!p.writeFrame(1, s.handleRaw(*msg))) return;
      continue;
    }
    Json req = Json::parse(*msg, nullptr, false);
    if (!req.is_object() || req.value("op", -1) != 6) continue;
    Json reply = s.handle ? s.handle(req["d"]) : okReply(req["d"]);
    if (reply.is_null()) continue;
    if (!p.sendJSON({{"op", 7}, {"d", reply}})) return;
  }
}

RawEchoClient::RawEchoClient(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("raw echo: connect");
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawEchoClient::~RawEchoClient() { ::close(fd_); }

// The prefix does not count itself: 300 bytes go out behind 00 00 01 2C, and back receives all
// 304, prefix included.
bool RawEchoClient::roundTrip(const std::string& payload, std::string& back) {
  std::string out(4, '\0');
  uint32_t n = uint32_t(payload.size());
  out[0] = char(n >> 24);
  out[1] = char(n >> 16);
  out[2] = char(n >> 8);
  out[3] = char(n);
  out += payload;
  if (!sendAll(fd_, out.data(), out.size())) return false;
  back.resize(out.size());
  return recvAll(fd_, back.data(), back.size());
}

}  // namespace quarro::obs::testkit
