#pragma once
// A library folder and a replay folder per test, with sources made by the
// real ffmpeg once per run and copied in.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/files.h"
#include "platform/process.h"
#include "replay/manager.h"

namespace quarro::replay::testing {
namespace fs = std::filesystem;

// Made once per test program and removed when it ends, so runs leave no
// videos behind.
inline fs::path sharedDir() {
  struct Dir {
    fs::path path = fs::temp_directory_path() / ("quarro-replay-src-" + std::to_string(::getpid()));
    Dir() { fs::create_directories(path); }
    ~Dir() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  };
  static Dir dir;
  return dir.path;
}

// A source of the given length made with testsrc2 and sine, made once.
inline fs::path madeSource(int seconds, const std::string& size = "320x180") {
  fs::path p = sharedDir() / ("src-" + std::to_string(seconds) + "-" + size + ".mkv");
  if (fs::exists(p)) return p;
  std::string dur = std::to_string(seconds);
  auto st = platform::runProcess(
      base::Context(), {"ffmpeg", "-hide_banner", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc2=size=" + size + ":rate=25:duration=" + dur, "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=" + dur, "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac",
                        "-shortest", p.string()},
      {});
  EXPECT_TRUE(st.ok()) << st.error().message();
  return p;
}

inline void ageFile(const fs::path& p, std::chrono::seconds by = std::chrono::seconds(10)) {
  fs::last_write_time(p, fs::file_time_type::clock::now() - by);
}

// An executable script standing in for ffmpeg.
inline fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path p = dir / name;
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  ::chmod(p.c_str(), 0755);
  return p;
}

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("quarro-replay-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    lib = root / "replay";
    obs = root / "obs";
    fs::create_directories(obs);
  }
  void TearDown() override {
    if (m) m->Close();
    m.reset();
    fs::remove_all(root);
  }
  // A stable source file in the replay folder.
  fs::path addSource(const std::string& name, int seconds = 6) {
    fs::path p = obs / name;
    fs::copy_file(madeSource(seconds), p, fs::copy_options::overwrite_existing);
    ageFile(p);
    return p;
  }
  void open(const std::string& ffmpeg = "", Manager::Options o = {}) {
    auto r = Manager::Open(lib, ffmpeg.empty() ? "/usr/bin/ffmpeg" : ffmpeg, obs.string(), std::move(o));
    ASSERT_TRUE(r.ok()) << r.error().message();
    m = std::move(*r);
  }
  // Waits for the clip to reach one of the final states.
  Clip waitDone(const std::string& id, std::chrono::seconds limit = std::chrono::seconds(60)) {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto s = m->Snapshot();
      for (const auto& v : s.clips) {
        if (v.clip.id == id && (v.clip.status == "ready" || v.clip.status == "failed" || v.clip.status == "cancelled")) {
          return v.clip;
        }
      }
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << "clip " << id << " never finished";
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::vector<std::string> clipFiles() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(lib / "clips")) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }

  fs::path root, lib, obs;
  std::unique_ptr<Manager> m;
};

}  // namespace quarro::replay::testing
