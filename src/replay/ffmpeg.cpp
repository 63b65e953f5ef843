/*
 * Finds ffmpeg, runs it and makes sense of what it prints. ExecRunner passes a command to
 * runProcess and collects the output in small bounded buffers. parseEncoders and candidates turn
 * ffmpeg's encoder listing into an ordered list of table rows, and renderPlan::args builds the
 * command line for one such row. While a command streams, progressPercent can read its lines;
 * afterwards lastLines and isInputError work on the error text. Times are int64 nanoseconds
 * throughout, and conversions from double are checked against the int64 range first.
 */
#include "replay/ffmpeg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/text.h"
#include "platform/platform.h"
#include "platform/process.h"

namespace quarro::replay {
namespace fs = std::filesystem;

// Keeps the beginning and silently drops the rest: with a limit of 10 and 8 bytes held, a piece of
// 5 adds only 2.
void limitedBuffer::write(std::string_view s) {
  if (buf_.size() >= limit_) return;
  buf_.append(s.substr(0, limit_ - buf_.size()));
}

// Keeps the last limit_ bytes. Once full, buf_ is a ring and start_ is the index of its oldest
// byte. With a limit of 4, "abcd" followed by "ef" leaves "efcd" with start_ 2, which str() reads
// as "cdef".
void tailBuffer::write(std::string_view s) {
  // A piece that fills the buffer alone replaces everything, so the ring starts again at 0.
  if (s.size() >= limit_) {
    buf_.assign(s.substr(s.size() - limit_));
    start_ = 0;
    return;
  }
  if (buf_.size() + s.size() <= limit_) {
    buf_.append(s);
    return;
  }
  if (buf_.size() < limit_) {
    size_t fill = limit_ - buf_.size();
    buf_.append(s.substr(0, fill));
    s.remove_prefix(fill);
  }
  for (char c : s) {
    buf_[start_] = c;
    start_ = (start_ + 1) % limit_;
  }
}

std::string tailBuffer::str() const {
  if (start_ == 0) return buf_;
  return buf_.substr(start_) + buf_.substr(0, start_);
}

// Cuts the stream into lines wherever the pieces happen to break; an unfinished line waits in
// pending_. fn_ gets each line without its "\n" or "\r\n", empty lines included.
void lineSplitter::write(std::string_view s) {
  while (!stopped_ && !s.empty()) {
    auto nl = s.find('\n');
    std::string_view piece = nl == std::string_view::npos ? s : s.substr(0, nl);
    if (pending_.size() + piece.size() > kLineLimit) {
      // A line this long is no progress line: stop reading lines for good.
      stopped_ = true;
      pending_.clear();
      return;
    }
    pending_.append(piece);
    if (nl == std::string_view::npos) return;
    s.remove_prefix(nl + 1);
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    fn_(pending_);
    pending_.clear();
  }
}

// Hands over a last line that had no newline. To be called once, after all output has been
// written.
void lineSplitter::finish() {
  if (stopped_ || pending_.empty()) return;
  if (pending_.back() == '\r') pending_.pop_back();
  fn_(pending_);
  pending_.clear();
}

namespace {

class ExecRunner final : public Runner {
 public:
  Captured Output(const base::Context& ctx, const std::string& program, const std::vector<std::string>& args) override {
    limitedBuffer out(kOutputLimit), err(kOutputLimit);
    platform::ProcessSinks sinks;
    // The sinks may refer to locals because runProcess calls them on this thread, before it
    // returns.
    sinks.out = [&](std::string_view s) { out.write(s); };
    sinks.err = [&](std::string_view s) { err.write(s); };
    Captured c;
    c.status = platform::runProcess(ctx, argv(program, args), sinks);
    c.out = out.str();
    c.err = err.str();
    return c;
  }

  Streamed Stream(const base::Context& ctx, const LineFn& line, const std::string& program,
                  const std::vector<std::string>& args) override {
    lineSplitter lines(line);
    tailBuffer tail(kTailLimit);
    platform::ProcessSinks sinks;
    sinks.out = [&](std::string_view s) { lines.write(s); };
    sinks.err = [&](std::string_view s) { tail.write(s); };
    Streamed r;
    r.status = platform::runProcess(ctx, argv(program, args), sinks);
    // Only now is it certain that no more output comes, so a last line without a newline can be
    // passed on.
    lines.finish();
    r.errTail = std::string(base::trimSpace(tail.str()));
    return r;
  }

 private:
  static std::vector<std::string> argv(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> v;
    v.reserve(args.size() + 1);
    // The program goes first, as runProcess takes argv[0] as what to run.
    v.push_back(program);
    v.insert(v.end(), args.begin(), args.end());
    return v;
  }
};

std::vector<std::string> sv(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

// Nanoseconds as seconds with three decimals.
std::string seconds3(int64_t ns) {
  // Whole seconds and the remainder are converted apart, which keeps the fraction exact enough for
  // long times: 1500000000 gives "1.500".
  double s = double(ns / 1000000000) + double(ns % 1000000000) / 1e9;
  return fmt::format("{:.3f}", s);
}

bool regularExecutable(const fs::path& p) {
  // stat follows links, so a link to a program counts. The file type is checked because folders
  // usually carry the execute bit too.
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

bool digitsOnly(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::shared_ptr<Runner> execRunner() { return std::make_shared<ExecRunner>(); }

// The order of the rows is the order of preference, which candidates keeps. The table is built on
// first use and lives as long as the program, so the reference stays valid.
const std::vector<Encoder>& encoderTable() {
  static const std::vector<Encoder> table = {
      {"libx264", "mp4", sv({"-c:v", "libx264", "-preset", "ultrafast", "-crf", "22", "-pix_fmt", "yuv420p"}), "aac"},
      {"h264_nvenc", "mp4", sv({"-c:v", "h264_nvenc", "-b:v", "10M", "-pix_fmt", "yuv420p"}), "aac"},
      {"h264_qsv", "mp4", sv({"-c:v", "h264_qsv", "-b:v", "10M"}), "aac"},
      {"h264_amf", "mp4", sv({"-c:v", "h264_amf", "-b:v", "10M", "-pix_fmt", "yuv420p"}), "aac"},
      {"h264_videotoolbox", "mp4", sv({"-c:v", "h264_videotoolbox", "-b:v", "10M", "-pix_fmt", "yuv420p"}), "aac"},
      {"h264_mf", "mp4", sv({"-c:v", "h264_mf", "-b:v", "10M", "-pix_fmt", "yuv420p"}), "aac"},
      {"libvpx-vp9", "webm",
       sv({"-c:v", "libvpx-vp9", "-crf", "32", "-b:v", "0", "-deadline", "realtime", "-cpu-used", "8", "-row-mt", "1",
           "-pix_fmt", "yuv420p"}),
       "libopus"},
      {"libvpx", "webm",
       sv({"-c:v", "libvpx", "-crf", "12", "-b:v", "8M", "-deadline", "realtime", "-cpu-used", "8", "-pix_fmt",
           "yuv420p"}),
       "libopus"},
  };
  return table;
}

std::vector<Encoder> candidates(const std::set<std::string>& have, std::string_view preferred) {
  std::vector<Encoder> rows;
  for (const auto& row : encoderTable()) {
    if (!have.count(row.name)) continue;
    // A copy, as the audio codec may be changed below and the shared table must not be.
    Encoder e = row;
    // A row needs its audio encoder as well. WebM can fall back from libopus to libvorbis; an mp4
    // row without aac is left out.
    if (!have.count(e.audio)) {
      if (e.container != "webm" || !have.count("libvorbis")) continue;
      e.audio = "libvorbis";
    }
    rows.push_back(std::move(e));
  }
  if (!preferred.empty()) {
    auto it = std::find_if(rows.begin(), rows.end(), [&](const Encoder& e) { return e.name == preferred; });
    // Moves the preferred row to the front and keeps the others in order: a, b, c with c preferred
    // becomes c, a, b. A preferred name that is not available changes nothing.
    if (it != rows.end() && it != rows.begin()) std::rotate(rows.begin(), it, it + 1);
  }
  return rows;
}

std::set<std::string> parseEncoders(std::string_view listing) {
  std::set<std::string> have;
  size_t pos = 0;
  while (pos <= listing.size()) {
    auto nl = listing.find('\n', pos);
    std::string_view line = listing.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    auto f = base::fields(line);
    // A row reads like "V....D libx264 ...": six flag characters, the first for video or audio,
    // then the name.
    if (f.size() >= 2 && f[0].size() == 6 && (f[0][0] == 'V' || f[0][0] == 'A')) have.insert(f[1]);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return have;
}

std::string shortDecimal(double v) { return fmt::format("{}", v); }

// The factors multiply to the speed: 0.25 gives "atempo=0.5,atempo=0.5" and 0.3 gives 0.5 and 0.6.
// Normal speed or faster gives an empty string, meaning no filter.
std::string atempoChain(double speed) {
  if (speed >= 0.9999) return "";
  std::string chain;
  double v = speed;
  // atempo takes 0.5 at the least: slower tempos are chained halvings.
  while (v < 0.5 && v > 0) {
    chain += "atempo=0.5,";
    v *= 2;
  }
  return chain + "atempo=" + shortDecimal(v);
}

// The order matters: ffmpeg applies options to the next file named, so the seek and -t stand
// before -i and limit what is read, while the codec options stand before the output.
std::vector<std::string> renderPlan::args(const Encoder& e) const {
  std::vector<std::string> a = sv({"-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-protocol_whitelist", "file"});
  // Progress goes to standard output, which Stream splits into lines; errors stay on standard
  // error.
  if (progress) a.insert(a.end(), {"-progress", "pipe:1", "-nostats"});
  // A negative start means the end of the file: a duration of 8 seconds becomes "-sseof -8.000",
  // the last 8 seconds.
  if (startNs >= 0) {
    a.insert(a.end(), {"-ss", seconds3(startNs)});
  } else {
    a.insert(a.end(), {"-sseof", "-" + seconds3(durationNs)});
  }
  a.insert(a.end(), {"-t", seconds3(durationNs), "-i", input, "-map", "0:v:0"});
  // The question mark makes the audio stream optional, so a source without sound still renders.
  if (!mute) a.insert(a.end(), {"-map", "0:a:0?"});
  // Dividing the timestamps stretches the video: at speed 0.5 a frame at 2 s is shown at 4 s. The
  // audio gets the matching atempo chain below.
  if (speed < 0.9999) a.insert(a.end(), {"-filter:v", "setpts=PTS/" + shortDecimal(speed)});
  a.insert(a.end(), e.video.begin(), e.video.end());
  if (mute) {
    a.push_back("-an");
  } else {
    if (auto chain = atempoChain(speed); !chain.empty()) a.insert(a.end(), {"-filter:a", chain});
    a.insert(a.end(), {"-c:a", e.audio, "-b:a", "160k"});
  }
  // Moves the mp4 index to the front, so playback can begin before the whole file has loaded.
  if (e.container == "mp4") a.insert(a.end(), {"-movflags", "+faststart"});
  a.insert(a.end(), {"-f", e.container, output});
  return a;
}

// 10 seconds at speed 0.5 last 20. A speed that is zero, negative or not a number leaves the
// duration as it is.
int64_t renderPlan::outputLength() const {
  if (!(speed > 0)) return durationNs;
  double v = double(durationNs) / speed;
  if (!(v < 9.2e18)) return std::numeric_limits<int64_t>::max();
  return int64_t(v);
}

// Returns the first well-formed length after "Duration:" in nanoseconds: "00:01:02.50" gives
// 62500000000. An entry such as "N/A" is skipped and the search goes on.
std::optional<int64_t> parseDuration(std::string_view text) {
  constexpr std::string_view key = "Duration:";
  size_t from = 0;
  for (;;) {
    auto at = text.find(key, from);
    if (at == std::string_view::npos) return std::nullopt;
    // Moved past the key before anything is checked, so each continue searches further on and the
    // loop ends.
    from = at + key.size();
    size_t i = from;
    // \s: ASCII white space, as the pattern reads it.
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\f' || text[i] == '\v')) {
      ++i;
    }
    auto digits = [&](size_t& j) {
      size_t s = j;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
      return text.substr(s, j - s);
    };
    auto h = digits(i);
    if (h.empty() || i >= text.size() || text[i] != ':') continue;
    ++i;
    auto m = digits(i);
    if (m.empty() || i >= text.size() || text[i] != ':') continue;
    ++i;
    size_t secStart = i;
    auto whole = digits(i);
    if (whole.empty()) continue;
    // The dot is taken only with a digit after it, so "05." reads as 5 seconds.
    if (i + 1 < text.size() && text[i] == '.' && text[i + 1] >= '0' && text[i + 1] <= '9') {
      ++i;
      (void)digits(i);
    }
    std::string sec(text.substr(secStart, i - secStart));
    double hours = std::strtod(std::string(h).c_str(), nullptr);
    double minutes = std::strtod(std::string(m).c_str(), nullptr);
    double ns = (hours * 3600 + minutes * 60) * 1e9 + std::strtod(sec.c_str(), nullptr) * 1e9;
    // A length no int64 holds is no length at all.
    if (!(ns < 9.2e18)) return std::nullopt;
    return int64_t(ns);
  }
}

// Both keys are read as microseconds, which is what ffmpeg writes for out_time_ms too. With a
// total of 20000000000 ns, "out_time_us=5000000" gives 25.
std::optional<int64_t> progressPercent(std::string_view line, int64_t totalNs) {
  auto eq = line.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  auto key = line.substr(0, eq);
  if (key != "out_time_us" && key != "out_time_ms") return std::nullopt;
  int64_t totalUs = totalNs / 1000;
  // Under a microsecond of output there is nothing to divide by.
  if (totalNs <= 0 || totalUs == 0) return std::nullopt;
  auto value = base::trimSpace(line.substr(eq + 1));
  if (!value.empty() && value[0] == '+') value.remove_prefix(1);
  // Refuses "N/A" and negative times. 19 digits always fit an unsigned 64-bit number, and the
  // check below removes those above the int64 range.
  if (!digitsOnly(value) || value.size() > 19) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  std::string v(value);
  unsigned long long n = std::strtoull(v.c_str(), &end, 10);
  if (errno == ERANGE || n > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
  // Capped while still a double: a value past the int64 range would make the
  // conversion undefined.
  double pct = double(n) / double(totalUs) * 100;
  // A progress line never reports 100, even when the output runs longer than expected.
  if (pct > 99) pct = 99;
  return int64_t(pct);
}

// Joins the last n lines into one: "a", "b", "c" with n = 2 gives "b | c". Trimming first keeps
// trailing newlines from counting as lines.
std::string lastLines(std::string_view text, size_t n) {
  auto t = base::trimSpace(text);
  std::vector<std::string_view> lines;
  size_t pos = 0;
  for (;;) {
    auto nl = t.find('\n', pos);
    lines.push_back(t.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  size_t from = lines.size() > n ? lines.size() - n : 0;
  std::string out;
  for (size_t i = from; i < lines.size(); ++i) {
    if (i > from) out += " | ";
    out += lines[i];
  }
  return out;
}

// Tells a source that cannot be read from other failures by looking for ffmpeg's English messages
// anywhere in the text.
bool isInputError(std::string_view tail) {
  for (std::string_view s : {"Error opening input", "Invalid data found when processing input", "moov atom not found",
                             "No such file or directory", "Permission denied"}) {
    if (tail.find(s) != std::string_view::npos) return true;
  }
  return false;
}

// Looks in the given path, then beside the executable, then along PATH; an empty string means not
// found. A given path is final: it only has to exist, and if it does not, the other places are not
// tried.
std::string FindFFmpeg(const std::string& flagPath, const fs::path& exeDir, std::string_view pathEnv) {
  if (!flagPath.empty()) {
    struct stat st {};
    return ::lstat(flagPath.c_str(), &st) == 0 ? flagPath : std::string();
  }
  if (!exeDir.empty()) {
    fs::path next = exeDir / "ffmpeg";
    if (regularExecutable(next)) return next.string();
  }
  size_t pos = 0;
  while (pos <= pathEnv.size()) {
    auto colon = pathEnv.find(':', pos);
    std::string_view dir = pathEnv.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    // Relative entries would find a program in whatever folder we run in.
    if (!dir.empty() && dir[0] == '/') {
      fs::path p = fs::path(std::string(dir)) / "ffmpeg";
      if (regularExecutable(p)) return p.string();
    }
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  return "";
}

std::string FindFFmpeg(const std::string& flagPath) {
  auto exe = platform::executablePath();
  const char* path = std::getenv("PATH");
  // If the executable's own path is unknown, the empty folder skips that step and the search
  // continues with PATH.
  return FindFFmpeg(flagPath, exe.ok() ? exe->parent_path() : fs::path(), path ? path : "");
}

std::string ContentType(std::string_view file) {
  // The encoder table has only these two containers, so every other name counts as mp4.
  return base::endsWith(file, ".webm") ? "video/webm" : "video/mp4";
}

}  // namespace quarro::replay
