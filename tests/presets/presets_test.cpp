/*
 * Checks the preset store through its public calls and through the JSON file it leaves on disk,
 * which holds one configuration per sport key. The fixture names a folder after the process and
 * the test and clears it before and after, but leaves creating it to the store or the test. Most
 * tests save through one store, then look at that store, at a second one opened on the same
 * folder, or at the raw file. The others plant a file or folder first, to see which contents open
 * as empty, get moved aside or make opening fail.
 */
#include "presets/presets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"

namespace presets = quarro::presets;
namespace base = quarro::base;
namespace sport = quarro::sport;
namespace fs = std::filesystem;

namespace {

class PresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quarro-presets-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path file() const { return dir / "presets.json"; }
  // A failed read comes back as its error text in angle brackets, so a comparison that fails
  // prints the reason.
  std::string fileText() const {
    auto r = base::readFile(file());
    return r.ok() ? *r : "<" + r.error().message() + ">";
  }
  // A failed open is recorded but does not stop the test: the caller gets null and must assert on
  // it before using it.
  std::unique_ptr<presets::Store> open() {
    auto r = presets::Store::Open(dir);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? std::move(*r) : nullptr;
  }
  fs::path dir;
};

sport::Config football(int64_t periodMin) {
  sport::Config c;
  c.sport = "football";
  c.format = "11";
  c.periodMin = periodMin;
  c.periods = 2;
  return c;
}

TEST_F(PresetsTest, SaveKeepsTheLastPerSportAndRoundTrips) {
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_FALSE(store->Config("football"));
  ASSERT_TRUE(store->Save(football(45)));
  // Same sport again: 30 replaces 45, both in this store and after reopening.
  ASSERT_TRUE(store->Save(football(30)));
  sport::Config pb;
  pb.sport = "pickleball";
  pb.gameTo = 11;
  pb.winBy = 2;
  pb.scoring = "sideout";
  ASSERT_TRUE(store->Save(pb));
  EXPECT_EQ(store->Config("football"), football(30));
  auto again = open();
  EXPECT_EQ(again->Config("football"), football(30));
  EXPECT_EQ(again->Config("pickleball"), pb);
  EXPECT_FALSE(again->Config("volleyball"));
}

TEST_F(PresetsTest, FileForm) {
  auto store = open();
  sport::Config b;
  b.sport = "billiards";
  b.gameTo = 7;
  b.shotSec = 30;
  ASSERT_TRUE(store->Save(football(45)));
  ASSERT_TRUE(store->Save(b));
  std::string text = fileText();
  EXPECT_TRUE(text.starts_with("{\n  \"sports\": {\n    \"billiards\": {\n      \"sport\": \"billiards\",\n"));
  // Football was saved first, yet billiards stands first: the file is ordered by key, not by time
  // of saving.
  EXPECT_LT(text.find("\"billiards\""), text.find("\"football\""));
  EXPECT_NE(text.back(), '\n');
  EXPECT_THAT(text, ::testing::HasSubstr(R"(      "extraMin": 0,
      "shotSec": 30
    },
    "football": {)"));
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // The mask drops the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PresetsTest, NoSportIsRefusedAndWritesNothing) {
  auto store = open();
  auto st = store->Save(sport::Config{});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(presets::ErrNoSport));
  EXPECT_EQ(st.error().message(), "presets: no sport");
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PresetsTest, FailedWriteKeepsThePreviousMap) {
  auto store = open();
  ASSERT_TRUE(store->Save(football(45)));
  std::string before = fileText();
  // A folder where the temporary file belongs makes the write fail even for root, whom permission
  // bits would not stop.
  ASSERT_TRUE(base::makeDirs(dir / "presets.json.tmp"));
  EXPECT_FALSE(store->Save(football(30)));
  // The map in memory must not run ahead of the disk: after the failed save of 30 both still say
  // 45.
  EXPECT_EQ(store->Config("football"), football(45));
  EXPECT_EQ(fileText(), before);
}

TEST_F(PresetsTest, MissingAndEmptyFiles) {
  // Null stands for no file at all; without the cast the list would have no single element type.
  for (const char* text : {(const char*)nullptr, "{}", R"({"sports": null})"}) {
    SCOPED_TRACE(text ? text : "no file");
    fs::remove_all(dir);
    if (text) {
      ASSERT_TRUE(base::makeDirs(dir));
      ASSERT_TRUE(base::writeFileInPlace(file(), text));
    }
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->Config("football"));
    // These inputs count as an empty store, not as damage, so nothing is moved aside.
    EXPECT_FALSE(fs::exists(dir / "presets.json.damaged"));
  }
}

// Nothing here checks a configuration: what was saved comes back as it was.
TEST_F(PresetsTest, StoredConfigurationIsTakenAsItIs) {
  ASSERT_TRUE(base::makeDirs(dir));
  // The outer key decides the lookup: football finds this entry although its own sport field says
  // volleyball.
  ASSERT_TRUE(base::writeFileInPlace(file(), R"({"sports": {"football": {"sport": "volleyball", "gameTo": -3}}})"));
  auto c = open()->Config("football");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->sport, "volleyball");
  EXPECT_EQ(c->gameTo, -3);
}

// One bad entry condemns the whole file. A null under "sports" passes as empty, but a null
// configuration does not, and 45.5 is refused for a whole-number field.
TEST_F(PresetsTest, UndecodableFileIsMovedAside) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"syntax error", R"({"sports": )"},
      {"not an object", "[]"},
      {"null file", "null"},
      {"sports a list", R"({"sports": []})"},
      {"configuration null", R"({"sports": {"football": null}})"},
      {"configuration a number", R"({"sports": {"football": 3}})"},
      {"fraction", R"({"sports": {"football": {"periodMin": 45.5}}})"},
      {"text for a number", R"({"sports": {"football": {"periods": "2"}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, the damaged copy from the previous case would still be lying there.
    fs::remove_all(dir);
    ASSERT_TRUE(base::makeDirs(dir));
    ASSERT_TRUE(base::writeFileInPlace(file(), c.text));
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->Config("football"));
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(*base::readFile(dir / "presets.json.damaged"), c.text);
    ASSERT_TRUE(store->Save(football(45)));
    // The save writes a new presets.json and must leave the copy moved aside untouched.
    EXPECT_EQ(*base::readFile(dir / "presets.json.damaged"), c.text);
  }
}

TEST_F(PresetsTest, UnreadableFileFailsOpen) {
  // A folder under the file's name exists but cannot be read, and that is an error for the caller,
  // not damage to move aside.
  ASSERT_TRUE(base::makeDirs(file()));
  EXPECT_FALSE(presets::Store::Open(dir).ok());
}

}  // namespace
