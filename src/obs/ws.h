#pragma once
// The client side of WebSocket that talking to OBS needs and nothing more:
// the opening handshake for one subprotocol on "/", masked final frames on
// the way out, capped and joined messages on the way in, pongs, and the
// closing handshake with the peer's close code kept for the caller.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "obs/conn.h"

namespace quarro::obs {

inline constexpr base::Kind ErrProtocol{"obs websocket"};
inline constexpr base::Kind ErrMessageTooLarge{"obs: websocket message too large"};

// A message, one frame or all fragments together, may hold this many bytes.
inline constexpr uint64_t kMaxMessage = 16777216;

enum Opcode : int { OpContinuation = 0, OpText = 1, OpBinary = 2, OpClose = 8, OpPing = 9, OpPong = 10 };

// base64(SHA-1(key + the protocol's fixed GUID)).
std::string acceptKey(std::string_view key);
// "host:port"; a host holding ':' is bracketed unless it already is.
std::string hostPort(std::string_view host, int port);

class WsConn {
 public:
  struct Frame {
    bool fin = false;
    int opcode = 0;
    std::string payload;
  };

  // Takes over the connection; the handshake reply is read through the same
  // buffer that later frames come through, so frame bytes that arrive with
  // the reply are kept.
  static base::Result<std::unique_ptr<WsConn>> clientHandshake(std::unique_ptr<Conn> c, std::string_view host,
                                                               std::string_view subprotocol);
  // For tests and benchmarks that speak frames over a stream without a handshake.
  static std::unique_ptr<WsConn> overStream(std::unique_ptr<Conn> c);

  // One final frame, masked. Safe from several threads at once.
  base::Status writeFrame(int opcode, std::string_view payload);
  base::Status writeText(std::string_view payload) { return writeFrame(OpText, payload); }
  // One reader at a time.
  base::Result<Frame> readFrame();
  // Up to the next complete text or binary message; answers pings on the way.
  base::Result<std::string> readMessage();
  // Sends close 1000 (its error ignored) and closes the connection at once.
  base::Status close();

  // The status code of the last close frame received that carried one; 0 before.
  int closeCode() const { return closeCode_.load(); }
  Conn& conn() { return *c_; }

 private:
  explicit WsConn(std::unique_ptr<Conn> c);
  base::Status fill();
  base::Status readFull(char* dst, size_t n);

  std::unique_ptr<Conn> c_;
  // The buffered reader: buf_[pos_, end_) are bytes read but not yet used.
  std::string buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool server_ = false;
  std::mutex wmu_;
  std::atomic<int> closeCode_{0};
};

}  // namespace quarro::obs
