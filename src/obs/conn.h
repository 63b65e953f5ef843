#pragma once
// The byte stream under the WebSocket: a TCP connection with a deadline that
// can be moved at any time (into the past to make a blocked read or write fail
// at once) and a close that wakes a reader on another thread.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace quarro::obs {

inline constexpr base::Kind ErrEOF{"EOF"};
inline constexpr base::Kind ErrTimeout{"i/o timeout"};
inline constexpr base::Kind ErrNetClosed{"use of closed network connection"};
inline constexpr base::Kind ErrNet{"network"};
using base::ErrInvalid;

class Conn {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Conn() = default;
  // Reads between 1 and n bytes; the end of the stream is ErrEOF.
  virtual base::Result<size_t> read(char* buf, size_t n) = 0;
  // Writes all of data or fails.
  virtual base::Status write(std::string_view data) = 0;
  // Ends the connection; a read or write in progress on another thread fails.
  virtual base::Status close() = 0;
  // No deadline when empty. Applies to reads and writes in progress too.
  virtual void setDeadline(std::optional<TimePoint> deadline) = 0;
};

// Opens a TCP connection to host:port within ctx (its deadline and its
// cancellation). The port must be 1..65535.
base::Result<std::unique_ptr<Conn>> dialTCP(const base::Context& ctx, const std::string& host, int port);

}  // namespace quarro::obs
