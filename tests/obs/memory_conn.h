#pragma once
// A connection over bytes in memory: reads come from a script of chunks (one
// chunk per read at most, so tests can shape packet boundaries), writes are
// collected. Reading past the script is the end of the stream.
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "obs/conn.h"

namespace quarro::obs::testkit {

class MemoryConn final : public Conn {
 public:
  struct Shared {
    std::mutex mu;
    std::deque<std::string> chunks;
    std::string written;
    bool closed = false;
  };

  explicit MemoryConn(std::shared_ptr<Shared> s) : s_(std::move(s)) {}

  base::Result<size_t> read(char* buf, size_t n) override {
    std::lock_guard lk(s_->mu);
    if (s_->closed) return base::Error::plain(ErrNetClosed, "use of closed network connection");
    while (!s_->chunks.empty() && s_->chunks.front().size() == pos_) {
      s_->chunks.pop_front();
      pos_ = 0;
    }
    if (s_->chunks.empty()) return base::Error::plain(ErrEOF, "EOF");
    std::string& c = s_->chunks.front();
    size_t k = std::min(n, c.size() - pos_);
    std::memcpy(buf, c.data() + pos_, k);
    pos_ += k;
    return k;
  }
  base::Status write(std::string_view data) override {
    std::lock_guard lk(s_->mu);
    if (s_->closed) return base::Error::plain(ErrNetClosed, "use of closed network connection");
    s_->written.append(data);
    return base::Status::Ok();
  }
  base::Status close() override {
    std::lock_guard lk(s_->mu);
    s_->closed = true;
    return base::Status::Ok();
  }
  void setDeadline(std::optional<TimePoint>) override {}

 private:
  std::shared_ptr<Shared> s_;
  size_t pos_ = 0;
};

// A frame as a server sends it (unmasked unless a key is given).
std::string serverFrame(int opcode, std::string_view payload, bool fin = true, const char* maskKey = nullptr);

struct ParsedFrame {
  bool fin = false;
  int opcode = 0;
  bool masked = false;
  int lengthForm = 0;  // 7, 16 or 64
  std::string payload;  // unmasked
};
// Parses the frames a client wrote, in order.
std::vector<ParsedFrame> parseFrames(std::string_view bytes);

}  // namespace quarro::obs::testkit
