#pragma once
// The library's ffmpeg engine: where ffmpeg is, what it offers, the fixed
// table of encoders, the command line of one render and the reading of its
// output. Every process goes through a Runner, so tests can put scripted
// exits in place of ffmpeg where the real one never gives them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace quarro::replay {

inline constexpr size_t kOutputLimit = 4194304;  // per stream of Output
inline constexpr size_t kTailLimit = 4096;       // standard error kept by Stream
inline constexpr size_t kLineLimit = 65536;      // longest progress line read

class Runner {
 public:
  struct Captured {
    std::string out;
    std::string err;
    base::Status status;
  };
  struct Streamed {
    std::string errTail;  // trimmed of surrounding white space
    base::Status status;
  };
  using LineFn = std::function<void(std::string_view)>;

  virtual ~Runner() = default;
  // Runs the program to its end, each stream kept up to kOutputLimit bytes.
  virtual Captured Output(const base::Context& ctx, const std::string& program,
                          const std::vector<std::string>& args) = 0;
  // Hands each line of standard output to line (on the calling thread) as
  // soon as it is read; keeps the last kTailLimit bytes of standard error.
  virtual Streamed Stream(const base::Context& ctx, const LineFn& line, const std::string& program,
                          const std::vector<std::string>& args) = 0;
};

// The real runner: the platform's process runner, without a window.
std::shared_ptr<Runner> execRunner();

// Keeps the first limit bytes and drops the rest, while every write counts
// as complete, so the child never blocks on a pipe we stopped keeping.
class limitedBuffer {
 public:
  explicit limitedBuffer(size_t limit) : limit_(limit) {}
  void write(std::string_view s);
  const std::string& str() const { return buf_; }

 private:
  size_t limit_;
  std::string buf_;
};

// Keeps only the last limit bytes written.
class tailBuffer {
 public:
  explicit tailBuffer(size_t limit) : limit_(limit) {}
  void write(std::string_view s);
  std::string str() const;

 private:
  size_t limit_;
  std::string buf_;  // a ring once full
  size_t start_ = 0;
};

// Cuts a stream into lines at "\n" (a trailing "\r" removed). A line past
// kLineLimit ends the reading: that line and the rest are dropped.
class lineSplitter {
 public:
  explicit lineSplitter(Runner::LineFn fn) : fn_(std::move(fn)) {}
  void write(std::string_view s);
  void finish();  // the last unterminated line

 private:
  Runner::LineFn fn_;
  std::string pending_;
  bool stopped_ = false;
};

struct Encoder {
  std::string name;
  std::string container;  // "mp4" or "webm"
  std::vector<std::string> video;
  std::string audio;
  bool operator==(const Encoder&) const = default;
};

// The eight rows in their order of trial.
const std::vector<Encoder>& encoderTable();
// The usable rows: in have, with their audio (webm falls back to
// libvorbis); preferred, when usable, moved to the front.
std::vector<Encoder> candidates(const std::set<std::string>& have, std::string_view preferred);
// Every encoder name, video or audio, of ffmpeg's -encoders listing.
std::set<std::string> parseEncoders(std::string_view listing);

struct renderPlan {
  std::string input;
  std::string output;
  int64_t startNs = -1;  // negative: the last stretch of the input
  int64_t durationNs = 0;
  double speed = 1;
  bool mute = false;
  bool progress = false;
  std::vector<std::string> args(const Encoder& e) const;
  int64_t outputLength() const;
};

std::string atempoChain(double speed);
// The shortest decimal form that reads back as the same double.
std::string shortDecimal(double v);
// The input's duration from ffmpeg's "Duration:" line, in nanoseconds.
std::optional<int64_t> parseDuration(std::string_view probeErr);
// A progress line's percentage of totalNs, at most 99.
std::optional<int64_t> progressPercent(std::string_view line, int64_t totalNs);
// The last n lines of the trimmed text, joined with " | ".
std::string lastLines(std::string_view text, size_t n);
bool isInputError(std::string_view errTail);

// The flag's path when anything is there (and nothing else when not), else
// ffmpeg next to the program (a regular executable file), else PATH; "".
std::string FindFFmpeg(const std::string& flagPath);
// For tests: the same with the program's folder and PATH given.
std::string FindFFmpeg(const std::string& flagPath, const std::filesystem::path& exeDir, std::string_view pathEnv);

std::string ContentType(std::string_view file);

}  // namespace quarro::replay
