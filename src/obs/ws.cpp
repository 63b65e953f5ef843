/*
 * Upgrades a raw connection to WebSocket and then turns its byte stream into frames and messages.
 * clientHandshake sends the request, collects the reply head in buf_ and checks it before handing
 * out the object. From then on bytes travel from c_ through fill and readFull to readFrame, and
 * readMessage joins the frames. The read side keeps its place in pos_ and end_ without a lock, so
 * it allows one reader. Writes go through writeFrame under wmu_, which readMessage also uses to
 * answer pings and closes.
 */
#include "obs/ws.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>

#include <fmt/format.h>

#include "base/random.h"
#include "base/text.h"
#include "base/encoding.h"
#include "obs/crypto.h"

namespace quarro::obs {

namespace {

// Starting size of the read buffer. The handshake may double it, and readFull compares against the
// current size, not this one.
constexpr size_t kBufSize = 4096;
// A handshake reply is a few hundred bytes; a peer that sends more than this
// before the blank line is not a WebSocket server worth waiting for.
constexpr size_t kMaxReplyHead = 65536;

base::Error protocolError(std::string msg) { return base::Error::plain(ErrProtocol, std::move(msg)); }

// Folds A-Z only, so the result does not depend on the locale.
bool asciiEqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trimHTTP(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// XORs n bytes of src with the 4-byte key into dst (which may be src),
// eight bytes at a time: frames of a megabyte must not cost a byte loop.
void maskCopy(char* dst, const char* src, size_t n, const unsigned char key[4]) {
  uint32_t k32;
  std::memcpy(&k32, key, 4);
  // The key repeated twice fills one word. Loads and stores use the same native byte order, so
  // each byte still meets its own key byte on any machine.
  uint64_t k64 = (uint64_t(k32) << 32) | k32;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, src + i, 8);
    w ^= k64;
    std::memcpy(dst + i, &w, 8);
  }
  // i is a multiple of 8 here, so the key continues in phase: with n = 11 the word loop covers
  // bytes 0 to 7, and bytes 8, 9 and 10 take key[0], key[1] and key[2].
  for (; i < n; i++) dst[i] = char(src[i] ^ key[i & 3]);
}

struct ReplyHead {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  // With duplicate headers the first one wins. The pointer leads into headers and lasts only as
  // long as that vector is unchanged.
  const std::string* get(std::string_view name) const {
    for (auto& [k, v] : headers) {
      if (asciiEqualFold(k, name)) return &v;
    }
    return nullptr;
  }
};

base::Result<ReplyHead> parseReplyHead(std::string_view head) {
  ReplyHead r;
  bool first = true;
  while (!head.empty()) {
    size_t nl = head.find('\n');
    // Without a newline nl is npos, and substr then takes all that is left as the last line.
    std::string_view line = head.substr(0, nl);
    head = nl == std::string_view::npos ? std::string_view{} : head.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      // "HTTP/1.1 101 Switching Protocols"
      size_t sp = line.find(' ');
      // Three characters must follow the space: in "HTTP/1.1 101" sp is 8 and the size 12, which
      // just passes.
      if (!base::startsWith(line, "HTTP/") || sp == std::string_view::npos || line.size() < sp + 4) {
        return protocolError(fmt::format("obs: malformed HTTP response {}", base::quote(line)));
      }
      std::string_view code = line.substr(sp + 1, 3);
      // A fourth character other than a space is refused, so "1010" is not read as 101.
      if (line.size() > sp + 4 && line[sp + 4] != ' ') {
        return protocolError(fmt::format("obs: malformed HTTP status code {}", base::quote(line.substr(sp + 1))));
      }
      int status = 0;
      for (char ch : code) {
        if (ch < '0' || ch > '9') {
          return protocolError(fmt::format("obs: malformed HTTP status code {}", base::quote(code)));
        }
        status = status * 10 + (ch - '0');
      }
      r.status = status;
      continue;
    }
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      return protocolError(fmt::format("obs: malformed MIME header line: {}", line));
    }
    r.headers.emplace_back(std::string(trimHTTP(line.substr(0, colon))), std::string(trimHTTP(line.substr(colon + 1))));
  }
  // first is still set only when head was empty and the loop never ran.
  if (first) return protocolError("obs: malformed HTTP response \"\"");
  return r;
}

}  // namespace

// Hashes the key as the base64 text that went into the request, not the 16 bytes it encodes.
std::string acceptKey(std::string_view key) {
  std::string in(key);
  in += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  return base::base64Encode(sha1(in));
}

// For example, "::1" with port 4455 gives "[::1]:4455"; without the brackets the port could not be
// told from the address.
std::string hostPort(std::string_view host, int port) {
  std::string h(host);
  if (h.find(':') != std::string::npos && !base::startsWith(h, "[")) h = "[" + h + "]";
  return fmt::format("{}:{}", h, port);
}

WsConn::WsConn(std::unique_ptr<Conn> c) : c_(std::move(c)), buf_(kBufSize, '\0') {}

std::unique_ptr<WsConn> WsConn::overStream(std::unique_ptr<Conn> c) { return std::unique_ptr<WsConn>(new WsConn(std::move(c))); }

base::Result<std::unique_ptr<WsConn>> WsConn::clientHandshake(std::unique_ptr<Conn> c, std::string_view host,
                                                              std::string_view subprotocol) {
  // ws owns the connection from here on, so every error return below also destroys it.
  std::unique_ptr<WsConn> ws(new WsConn(std::move(c)));
  std::string key = base::base64Encode(base::randomBytes(16));
  std::string req = fmt::format(
      "GET / HTTP/1.1\r\nHost: {}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {}\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: {}\r\n\r\n",
      host, key, subprotocol);
  if (auto st = ws->c_->write(req); !st) return st.error();

  // Read up to the blank line that ends the header, never past what arrives
  // with it: the bytes behind it are the first frame.
  size_t headEnd = std::string::npos;
  size_t scanned = 0;
  for (;;) {
    // Built anew on each pass because the resize below can move the buffer; after that resize only
    // the length of this view is used.
    std::string_view have(ws->buf_.data() + ws->pos_, ws->end_ - ws->pos_);
    for (size_t i = scanned; i < have.size(); i++) {
      if (have[i] != '\n') continue;
      if (i + 1 < have.size() && have[i + 1] == '\n') {
        headEnd = i + 2;
        break;
      }
      if (i + 2 < have.size() && have[i + 1] == '\r' && have[i + 2] == '\n') {
        headEnd = i + 3;
        break;
      }
    }
    if (headEnd != std::string::npos) break;
    // Steps back two bytes because a blank line may be split between reads: if the data ends in
    // "\n\r", the scan must start at that "\n" again when the last "\n" arrives.
    scanned = have.size() > 2 ? have.size() - 2 : 0;
    if (have.size() >= kMaxReplyHead) return protocolError("obs: websocket handshake reply too large");
    if (ws->end_ == ws->buf_.size()) ws->buf_.resize(ws->buf_.size() * 2);
    auto n = ws->c_->read(ws->buf_.data() + ws->end_, ws->buf_.size() - ws->end_);
    if (!n) {
      // An end after part of a reply keeps the kind ErrEOF but gets its own text, which tells it
      // from a peer that closed without answering.
      if (n.error().is(ErrEOF) && have.size() > 0) return base::Error::plain(ErrEOF, "unexpected EOF");
      return n.error();
    }
    ws->end_ += *n;
  }
  auto head = parseReplyHead(std::string_view(ws->buf_.data() + ws->pos_, headEnd));
  ws->pos_ += headEnd;
  if (!head) return head.error();
  if (head->status != 101) return protocolError(fmt::format("obs: websocket upgrade refused (HTTP {})", head->status));
  const std::string* accept = head->get("Sec-WebSocket-Accept");
  // Header names match in any case, but this value must match byte for byte.
  if (!accept || *accept != acceptKey(key)) return protocolError("obs: websocket accept key mismatch");
  const std::string* proto = head->get("Sec-WebSocket-Protocol");
  if (!proto || *proto != subprotocol) {
    return protocolError(fmt::format("obs: server did not agree on subprotocol {}", base::quote(subprotocol)));
  }
  return ws;
}

base::Status WsConn::writeFrame(int opcode, std::string_view payload) {
  // Held through the write, so that a pong from the reading thread cannot land in the middle of
  // another thread's frame.
  std::lock_guard lk(wmu_);
  size_t n = payload.size();
  std::string out;
  // 14 is the largest header: 2 fixed bytes, 8 of length and 4 of key.
  out.reserve(n + 14);
  out += char(0x80 | (opcode & 0x0f));
  char maskBit = server_ ? 0 : char(0x80);
  if (n <= 125) {
    out += char(maskBit | char(n));
  } else if (n <= 65535) {
    out += char(maskBit | 126);
    // The length goes high byte first: 300 becomes 0x01 0x2C.
    out += char(n >> 8);
    out += char(n & 0xff);
  } else {
    out += char(maskBit | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += char((uint64_t(n) >> shift) & 0xff);
  }
  if (server_) {
    out.append(payload);
  } else {
    std::string key = base::randomBytes(4);
    out += key;
    size_t at = out.size();
    out.resize(at + n);
    maskCopy(out.data() + at, payload.data(), n, reinterpret_cast<const unsigned char*>(key.data()));
  }
  return c_->write(out);
}

base::Status WsConn::fill() {
  // readFull calls this only with nothing left to use, so the reset offers the whole buffer to the
  // next read.
  if (pos_ == end_) pos_ = end_ = 0;
  if (end_ == buf_.size()) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  auto n = c_->read(buf_.data() + end_, buf_.size() - end_);
  if (!n) return n.error();
  end_ += *n;
  return base::Status::Ok();
}

// Returns Ok only with all n bytes in place. n = 0 succeeds without touching the connection, which
// is how an empty payload passes.
base::Status WsConn::readFull(char* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    if (pos_ < end_) {
      size_t k = std::min(n - got, end_ - pos_);
      std::memcpy(dst + got, buf_.data() + pos_, k);
      pos_ += k;
      got += k;
      continue;
    }
    // Large payloads go straight from the connection into place.
    if (n - got >= buf_.size()) {
      // The buffer is empty at this point, so reading around it keeps the bytes in order.
      auto r = c_->read(dst + got, n - got);
      if (!r) return got > 0 && r.error().is(ErrEOF) ? base::Error::plain(ErrEOF, "unexpected EOF") : r.error();
      got += *r;
      continue;
    }
    if (auto st = fill(); !st) {
      return got > 0 && st.error().is(ErrEOF) ? base::Error::plain(ErrEOF, "unexpected EOF") : st.error();
    }
  }
  return base::Status::Ok();
}

base::Result<WsConn::Frame> WsConn::readFrame() {
  unsigned char h[2];
  if (auto st = readFull(reinterpret_cast<char*>(h), 2); !st) return st.error();
  Frame f;
  f.fin = (h[0] & 0x80) != 0;
  f.opcode = h[0] & 0x0f;
  bool masked = (h[1] & 0x80) != 0;
  uint64_t len = h[1] & 0x7f;
  if (len == 126 || len == 127) {
    unsigned char ext[8];
    size_t k = len == 126 ? 2 : 8;
    if (auto st = readFull(reinterpret_cast<char*>(ext), k); !st) return st.error();
    len = 0;
    for (size_t i = 0; i < k; i++) len = (len << 8) | ext[i];
  }
  // Checked before the resize, so a declared length alone cannot cause a huge allocation. The
  // payload stays unread, so the next read would not start at a frame boundary and the connection
  // cannot go on after this error.
  if (len > kMaxMessage) return base::Error::plain(ErrMessageTooLarge, "obs: websocket message too large");
  unsigned char key[4];
  if (masked) {
    if (auto st = readFull(reinterpret_cast<char*>(key), 4); !st) return st.error();
  }
  f.payload.resize(len);
  if (auto st = readFull(f.payload.data(), len); !st) return st.error();
  if (masked) maskCopy(f.payload.data(), f.payload.data(), len, key);
  return f;
}

base::Result<std::string> WsConn::readMessage() {
  std::string msg;
  bool started = false;
  for (;;) {
    auto fr = readFrame();
    if (!fr) return fr.error();
    Frame& f = *fr;
    // Control frames may arrive between fragments; their cases leave msg and started alone, so the
    // joining carries on afterwards.
    switch (f.opcode) {
      case OpClose:
        if (f.payload.size() >= 2) {
          // High byte first: 0x03 0xE8 gives 1000. The casts keep bytes above 0x7F from turning
          // negative. A close without a code leaves closeCode_ as it was.
          closeCode_.store((uint8_t(f.payload[0]) << 8) | uint8_t(f.payload[1]));
        }
        (void)writeFrame(OpClose, f.payload);
        // A close from the peer is reported with the same kind as a dropped connection;
        // closeCode() can tell more.
        return base::Error::plain(ErrEOF, "EOF");
      case OpPing:
        if (auto st = writeFrame(OpPong, f.payload); !st) return st.error();
        continue;
      case OpPong:
        continue;
      case OpText:
      case OpBinary:
        if (started) return protocolError("obs: new message inside a fragmented one");
        if (f.fin) return std::move(f.payload);
        msg = std::move(f.payload);
        started = true;
        continue;
      case OpContinuation:
        if (!started) return protocolError("obs: continuation without a start");
        // readFrame caps single frames only, so the joined size needs its own check. Both terms
        // are within kMaxMessage, so the sum cannot overflow.
        if (msg.size() + f.payload.size() > kMaxMessage) {
          return base::Error::plain(ErrMessageTooLarge, "obs: websocket message too large");
        }
        msg += f.payload;
        if (f.fin) return msg;
        continue;
      default:
        return protocolError(fmt::format("obs: unknown websocket opcode {}", f.opcode));
    }
  }
}

base::Status WsConn::close() {
  (void)writeFrame(OpClose, std::string_view("\x03\xE8", 2));
  // The peer's answering close frame is not awaited.
  return c_->close();
}

}  // namespace quarro::obs
