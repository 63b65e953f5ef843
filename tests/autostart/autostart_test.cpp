/*
 * Checks that switching the start-at-login entry on and off creates and removes a desktop file,
 * and that whatever goes into its Exec line comes back unchanged. The fixture points
 * XDG_CONFIG_HOME at a scratch folder named after the process, so Set and entryPath work there and
 * not in the user's own configuration. Exec values are judged by undoing their escapes with a
 * small reader and comparing the resulting words with the input.
 */
#include "autostart/autostart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

using namespace quarro;
namespace fs = std::filesystem;

namespace {
std::string slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Reads Exec back the way a launcher does: the string-value escapes, then
// the words, each in double quotes with its backslash escapes, then "%%".
std::vector<std::string> readWords(const std::string& v) {
  std::string s;
  for (size_t i = 0; i < v.size(); ++i) {
    // The first layer: on a doubled backslash the index steps over one and the other is copied.
    // This has to be finished before quotes are looked at, because the second layer's own
    // backslashes arrive doubled.
    if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == '\\') ++i;
    s += v[i];
  }
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    EXPECT_EQ(s[i], '"') << "every word is quoted: " << s;
    std::string w;
    // Starts just past the opening quote and stops on the closing one. An escaped quote is taken
    // by the backslash branch below, so it cannot end the word early.
    for (++i; i < s.size() && s[i] != '"'; ++i) {
      if (s[i] == '\\' && i + 1 < s.size()) {
        ++i;
      } else if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') {
        // Of a doubled percent sign only the second is kept, so 100%% reads as 100%.
        ++i;
      }
      w += s[i];
    }
    EXPECT_LT(i, s.size()) << "an unclosed quote: " << s;
    words.push_back(w);
    ++i;
    // After a closing quote comes the end or one space; stepping over the space puts the next
    // round on an opening quote.
    if (i < s.size()) {
      EXPECT_EQ(s[i], ' ') << s;
      ++i;
    }
  }
  return words;
}

std::string readBack(const std::string& v) {
  auto words = readWords(v);
  EXPECT_EQ(words.size(), 1u) << v;
  return words.empty() ? "" : words[0];
}
}  // namespace

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quarro-autostart-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left behind.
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

TEST_F(AutostartTest, OptionsAreWordsOfTheirOwn) {
  // Each option and value stays one word whatever it holds, and nothing in
  // one can end the key or start another.
  const std::vector<std::string> args = {"-port", "9000", "-bind", "::1", "-data",
                                         "/home/an/Dữ liệu \"trận\" $HOME `id` 100% a\\b; rm -rf ~", "-obs=false"};
  ASSERT_TRUE(autostart::Set(true, "/opt/q/quarro live", args));
  std::string text = slurp(dir / "autostart" / "zumra-live.desktop");
  auto at = text.find("\nExec=");
  ASSERT_NE(at, std::string::npos) << text;
  // The match begins at the newline before Exec and is six characters long, so the value starts at
  // at + 6. The search for its end starts at at + 1, or it would find that same newline again.
  std::string exec = text.substr(at + 6, text.find('\n', at + 1) - at - 6);
  std::vector<std::string> want = {"/opt/q/quarro live"};
  want.insert(want.end(), args.begin(), args.end());
  EXPECT_EQ(readWords(exec), want) << exec;
  EXPECT_NE(text.find("\nTerminal=false\n"), std::string::npos) << "the entry goes on after Exec";

  for (std::string bad : {std::string("/x/a\nExec=evil"), std::string("tab\there"), std::string("\xff\xfe")}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(autostart::execValue("/opt/q/quarro-live", {"-data", bad}).ok());
  }
}

TEST_F(AutostartTest, PathsNoEntryCanCarryAreRefused) {
  for (std::string path : {std::string(), std::string("/x/a\nExec=evil"), std::string("/x/\r"), std::string("/x/\x01")}) {
    SCOPED_TRACE(path);
    // Set must fail before it creates anything: a refused path leaves no entry file.
    EXPECT_FALSE(autostart::Set(true, path));
    EXPECT_FALSE(fs::exists(dir / "autostart" / "zumra-live.desktop"));
  }
}
