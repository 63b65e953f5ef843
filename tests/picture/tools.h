#pragma once
// Real pictures for the tests, made on the spot with ffmpeg, and ffmpeg's
// and ffprobe's view of a file to check our own decoding and encoding.
// Shared by the picture, logo and player-picture tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "picture/picture.h"

namespace quarro::picture::testing {
namespace fs = std::filesystem;

inline std::string shellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a command and gives its standard output; empty on failure.
inline std::string runOutput(const std::string& cmd, bool* ok = nullptr) {
  std::string out;
  FILE* p = ::popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) {
    if (ok) *ok = false;
    return out;
  }
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = ::pclose(p);
  if (ok) *ok = rc == 0;
  return out;
}

inline bool haveFFmpeg() {
  static const bool have = std::system("ffmpeg -version >/dev/null 2>&1 && ffprobe -version >/dev/null 2>&1") == 0;
  return have;
}

// The ffmpeg command line that makes `out` from one lavfi source. The output
// is the same from run to run.
inline std::string ffmpegCommand(const fs::path& out, const std::string& source, const std::string& extra = "") {
  return "ffmpeg -hide_banner -loglevel error -y -f lavfi -i " + shellQuote(source) + " " + extra +
         " -map_metadata -1 -fflags +bitexact " + shellQuote(out.string());
}

// Runs shell commands six at a time (each ffmpeg start costs a few hundred
// milliseconds, most of it waiting); true when all succeeded.
inline bool runAll(const std::vector<std::string>& cmds) {
  bool ok = true;
  for (size_t i = 0; i < cmds.size(); i += 6) {
    std::string script;
    for (size_t k = i; k < std::min(cmds.size(), i + 6); ++k) {
      script += "( " + cmds[k] + " ) >/dev/null 2>&1 || echo " + std::to_string(k) + " & ";
    }
    script += "wait";
    const std::string failed = runOutput(script);
    EXPECT_TRUE(failed.empty()) << "failed: " << failed << " of\n" << script;
    ok = ok && failed.empty();
  }
  return ok;
}

inline std::string makeWithFFmpeg(const fs::path& out, const std::string& source, const std::string& extra = "") {
  runAll({ffmpegCommand(out, source, extra)});
  auto bytes = base::readFile(out);
  EXPECT_TRUE(bytes.ok()) << out;
  return bytes.ok() ? *bytes : std::string();
}

// The commands that leave ffmpeg's own decoding of `file` beside it, for
// readFFmpegRGBA: its size from ffprobe and its first frame as RGBA.
inline std::vector<std::string> ffmpegRGBACommands(const fs::path& file) {
  const std::string f = shellQuote(file.string());
  return {"ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " + f + " > " +
              shellQuote(file.string() + ".size"),
          "ffmpeg -hide_banner -loglevel error -y -i " + f + " -frames:v 1 -f rawvideo -pix_fmt rgba " +
              shellQuote(file.string() + ".rgba")};
}

inline Image readFFmpegRGBA(const fs::path& file) {
  Image img;
  auto size = base::readFile(file.string() + ".size");
  auto raw = base::readFile(file.string() + ".rgba");
  if (!size.ok() || !raw.ok() || std::sscanf(size->c_str(), "%d,%d", &img.width, &img.height) != 2) return {};
  if (raw->size() != static_cast<size_t>(img.width) * img.height * 4) return {};
  img.rgba.assign(raw->begin(), raw->end());
  return img;
}

// The first frame of a picture file as ffmpeg decodes it, straight RGBA.
inline Image ffmpegRGBA(const fs::path& file) {
  runAll(ffmpegRGBACommands(file));
  return readFFmpegRGBA(file);
}

// "codec width height" of a file's first video stream, as ffprobe sees it.
inline std::string ffprobeSummary(const fs::path& file) {
  std::string s = runOutput("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height -of csv=p=0 " +
                            shellQuote(file.string()));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  for (char& c : s) c = c == ',' ? ' ' : c;
  return s;
}

inline std::string ffprobeSummaryOf(const std::string& bytes, const fs::path& scratch) {
  EXPECT_TRUE(base::writeFileInPlace(scratch, bytes));
  return ffprobeSummary(scratch);
}

// The largest difference of any channel between two pictures of one size;
// 256 when the sizes differ.
inline int maxDifference(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  return worst;
}

inline Image solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  Image img{w, h, {}};
  img.rgba.reserve(static_cast<size_t>(w) * h * 4);
  for (int i = 0; i < w * h; ++i) img.rgba.insert(img.rgba.end(), {r, g, b, a});
  return img;
}

inline std::uint32_t crc32(std::string_view b) {
  std::uint32_t c = 0xffffffffu;
  for (unsigned char ch : b) {
    c ^= ch;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return ~c;
}

inline void putBE32(std::string& s, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// The same PNG declaring another size, with a valid header checksum, so only
// the size check can refuse it.
inline std::string withPNGSize(std::string png, std::uint32_t w, std::uint32_t h) {
  putBE32(png, 16, w);
  putBE32(png, 20, h);
  putBE32(png, 29, crc32(std::string_view(png).substr(12, 17)));
  return png;
}

// A picture padded after its end to exactly size bytes: decoders stop at
// the end, so it is the same picture, as large as wanted.
inline std::string paddedTo(std::string picture, size_t size) {
  picture.resize(size, '\0');
  return picture;
}

// The names in a folder, for "no new file" checks.
inline std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A fresh folder per test.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("quarro-pic-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(dir);
    ASSERT_TRUE(base::makeDirs(dir));
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

}  // namespace quarro::picture::testing
