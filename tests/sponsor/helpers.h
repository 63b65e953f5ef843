#pragma once
// Shared pieces of the sponsor tests: a fresh folder per test, the checked-in
// media files, and readers that stand in for an HTTP body.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "base/error.h"
#include "base/files.h"
#include "base/text.h"
#include "sponsor/asset.h"

namespace quarro::sponsor::testing {
namespace fs = std::filesystem;

inline fs::path fixture(const std::string& name) { return fs::path(SPONSOR_FIXTURES) / name; }

inline std::string fixtureBytes(const std::string& name) {
  auto r = base::readFile(fixture(name));
  EXPECT_TRUE(r.ok()) << name;
  return r.ok() ? *r : std::string();
}

// The names of the files in a folder, for "nothing else changed" checks.
inline std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() /
          ("quarro-sponsor-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    fs::remove_all(dir);
    ASSERT_TRUE(base::makeDirs(dir));
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// An upload of `size` bytes that starts with `head` and continues with a
// pattern, made on the fly so a large upload takes no memory. It counts what
// was read and can fail after a given number of bytes.
class PatternReader final : public Reader {
 public:
  PatternReader(std::string head, int64_t size) : head_(std::move(head)), size_(size) {}
  int64_t failAfter = -1;
  int64_t consumed = 0;
  int calls = 0;
  std::function<void(int64_t)> onRead;  // called before each read with the bytes given so far

  base::Result<size_t> read(char* buf, size_t n) override {
    calls++;
    if (onRead) onRead(consumed);
    if (failAfter >= 0 && consumed >= failAfter) {
      return base::Error::make(base::ErrIO, "connection reset by peer");
    }
    int64_t left = size_ - consumed;
    if (failAfter >= 0) left = std::min(left, failAfter - consumed);
    size_t k = size_t(std::min<int64_t>(int64_t(n), std::max<int64_t>(left, 0)));
    for (size_t i = 0; i < k; i++) {
      int64_t at = consumed + int64_t(i);
      buf[i] = at < int64_t(head_.size()) ? head_[size_t(at)] : char('a' + at % 26);
    }
    consumed += int64_t(k);
    return k;
  }

 private:
  std::string head_;
  int64_t size_;
};

inline const std::string kPNGHead("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

}  // namespace quarro::sponsor::testing
