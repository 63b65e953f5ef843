#include "autostart/autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace quarro;
namespace fs = std::filesystem;

namespace {
std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Reverses the Desktop Entry escapes the way a launcher reads Exec: the
// string-value escapes, then the quoted-argument escapes, then "%%".
std::string readBack(std::string v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '\\') ++i;
    s += v[i];
  }
  EXPECT_EQ(s.front(), '"');
  EXPECT_EQ(s.back(), '"');
  s = s.substr(1, s.size() - 2);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    else if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
    out += s[i];
  }
  return out;
}
}  // namespace

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quarro-autostart-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(AutostartTest, EntryAppearsDisappearsAndComesBack) {
  auto entry = dir / "autostart" / "zumra-live.desktop";
  EXPECT_EQ(autostart::entryPath(), entry);
  ASSERT_TRUE(autostart::Set(false, "/opt/q/quarro-live"));  // nothing to remove is fine
  ASSERT_TRUE(autostart::Set(true, "/opt/q/quarro-live"));
  std::string text = slurp(entry);
  EXPECT_NE(text.find("Exec=\"/opt/q/quarro-live\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name=ZUMRA Live\n"), std::string::npos);
  ASSERT_TRUE(autostart::Set(false, "/opt/q/quarro-live"));
  EXPECT_FALSE(fs::exists(entry));
  ASSERT_TRUE(autostart::Set(true, "/opt/q/quarro-live"));
  EXPECT_TRUE(fs::exists(entry));
}

TEST_F(AutostartTest, AwkwardPathsAreEscapedAndReadBack) {
  for (std::string path : {"/home/an/My Apps/quarro-live", "/x/\"quoted\"/q", "/x/$HOME/`id`/q", "/x/100%/q",
                           "/x/back\\slash/q", "/home/Đức/ứng dụng/q"}) {
    SCOPED_TRACE(path);
    auto v = autostart::execValue(path);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(readBack(*v), path);
    EXPECT_EQ(v->find('\n'), std::string::npos);
  }
}

TEST_F(AutostartTest, PathsNoEntryCanCarryAreRefused) {
  for (std::string path : {std::string(), std::string("/x/a\nExec=evil"), std::string("/x/\r"), std::string("/x/\x01")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(autostart::Set(true, path));
    EXPECT_FALSE(fs::exists(dir / "autostart" / "zumra-live.desktop"));
  }
}
