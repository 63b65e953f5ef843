#pragma once
// Shared pieces of the look tests: a fresh data folder per test, pictures
// made with ffmpeg, and a look of the log file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "base/encoding.h"
#include "base/files.h"
#include "base/log.h"

namespace quarro::theme::testing {
namespace fs = std::filesystem;

// Runs a shell command line; the paths handed to it are the test's own.
inline bool run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// A picture made by ffmpeg from a lavfi source (`graph`), e.g.
// "nullsrc=s=1000x500,format=rgba,geq=..." with the output options given.
inline std::string makePicture(const fs::path& out, const std::string& graph, const std::string& opts = "") {
  bool ok = run("ffmpeg -v error -y -f lavfi -i '" + graph + "' -frames:v 1 " + opts + " '" + out.string() + "'");
  EXPECT_TRUE(ok) << graph;
  auto bytes = base::readFile(out);
  return bytes.ok() ? *bytes : std::string();
}

// Noise in the red channel keeps the PNG large; alpha steps across.
inline std::string noisyPNG(const fs::path& out, int w, int h) {
  return makePicture(out, "nullsrc=s=" + std::to_string(w) + "x" + std::to_string(h) +
                              ",format=rgba,geq=r=random(1)*255:g=X/4:b=Y/2:a=if(lt(X\\,W/2)\\,255\\,128)");
}

// What ffprobe says of a file: "codec,width,height".
inline std::string probe(const fs::path& file) {
  fs::path out = file.string() + ".probe";
  std::string cmd = "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + file.string() +
                    "' > '" + out.string() + "' 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return "<ffprobe failed>";
  auto text = base::readFile(out);
  std::string s = text.ok() ? *text : std::string();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// The bytes of a data URL after its prefix, written to a file for ffprobe.
inline bool writeDataURL(const std::string& url, std::string_view prefix, const fs::path& out) {
  if (url.compare(0, prefix.size(), prefix) != 0) return false;
  auto bytes = base::base64Decode(url.substr(prefix.size()));
  if (!bytes) return false;
  return base::writeFileInPlace(out, *bytes).ok();
}

inline std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

inline int64_t mtimeNs(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return -1;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("quarro-theme-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(dir);
    ASSERT_TRUE(base::makeDirs(dir));
  }
  void TearDown() override {
    if (logging) {
      base::log::closeFile();
      base::log::setStdout(true);
    }
    fs::remove_all(dir);
  }
  // Sends the log to a file of the test's own, read by logText().
  void captureLog() {
    ASSERT_TRUE(base::log::openFile(dir / "test.log").ok());
    base::log::setStdout(false);
    logging = true;
  }
  std::string logText() const {
    auto r = base::readFile(dir / "test.log");
    return r.ok() ? *r : std::string();
  }
  fs::path dir;
  bool logging = false;
};

}  // namespace quarro::theme::testing
