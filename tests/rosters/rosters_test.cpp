/*
 * Tests of the store that remembers a team's entry (logo, colours, coach, squad) under a folded
 * form of its name and keeps it in rosters.json. Most tests save through one store, then open a
 * second on the same directory, so what the file holds is checked apart from what memory holds.
 * Others plant a file or a directory before opening, to fix what opening does with missing,
 * undecodable or unreadable data. The order list, oldest save first, runs through many of them,
 * since it decides which team goes at the limit.
 */
#include "rosters/rosters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"

namespace rosters = quarro::rosters;
namespace base = quarro::base;
namespace sport = quarro::sport;
namespace fs = std::filesystem;

namespace {

class RostersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name make the path, so tests running at the same time in
    // separate processes don't share a store.
    dir = fs::temp_directory_path() / ("quarro-rosters-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers but doesn't create the directory: the store makes it on its first save, and
    // a test that plants a file must make it first.
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path file() const { return dir / "rosters.json"; }
  // A failed read comes back as its message in angle brackets, so a comparison fails showing the
  // reason.
  std::string fileText() const {
    auto r = base::readFile(file());
    return r.ok() ? *r : "<" + r.error().message() + ">";
  }
  std::unique_ptr<rosters::Store> open() {
    auto r = rosters::Store::Open(dir);
    // EXPECT rather than ASSERT, which can't be used in a function that returns a value; the
    // caller gets null and has to check it.
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? std::move(*r) : nullptr;
  }
  fs::path dir;
};

rosters::Entry withColor(std::string c) {
  rosters::Entry e;
  e.color = std::move(c);
  return e;
}

// The key trims the ends, turns each inner run of white space into one space and lowers the case
// beyond ASCII, so Đ becomes đ. A name of spaces alone gives the empty key.
TEST(Key, FoldsSpaceAndCase) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"Hà Nội FC", "hà nội fc"},
      {"  HÀ   NỘI\tFC  ", "hà nội fc"},
      {"ĐỘI A", "đội a"},
      {"SÀI GÒN\u00a0ỨNG", "sài gòn ứng"},  // a no-break space is white space too
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rosters::key(c.name), c.want);
  }
}

TEST_F(RostersTest, FoundByTheSameNameInAnyCaseAndSpacing) {
  auto store = open();
  ASSERT_TRUE(store);
  rosters::Entry e;
  e.logo = "0123456789abcdef.png";
  e.color = "#112233";
  e.shortName = "HNF";
  e.squad = {{10, "Quang Hải", "MF", true, true, ""}, {1, "Văn Lâm", "GK", true, false, "fedcba9876543210.jpg"}};
  ASSERT_TRUE(store->Put("  HÀ  NỘI   FC ", e));
  auto got = store->Get("hà nội fc");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, e);
  EXPECT_EQ(open()->Get("Hà Nội FC"), e) << "the file holds it too";
  // A lookup needs the whole key; the start of a saved name finds nothing.
  EXPECT_FALSE(store->Get("hà nội"));
}

// Pins the exact text: order follows the saves (beta, then alpha) while teams are sorted by key.
// Empty fields are left out, yet a false starter is written.
TEST_F(RostersTest, FileForm) {
  auto store = open();
  rosters::Entry e;
  e.color = "#112233";
  e.coach = "Park";
  e.squad = {{7, "A", "FW", false, false, ""}};
  ASSERT_TRUE(store->Put("Beta", e));
  ASSERT_TRUE(store->Put("Alpha", withColor("#000000")));
  EXPECT_EQ(fileText(), R"({
  "order": [
    "beta",
    "alpha"
  ],
  "teams": {
    "alpha": {
      "color": "#000000"
    },
    "beta": {
      "color": "#112233",
      "coach": "Park",
      "squad": [
        {
          "number": 7,
          "name": "A",
          "pos": "FW",
          "starter": false
        }
      ]
    }
  }
})");
  // Only the owner may read or write the file, or enter its directory.
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RostersTest, EmptyEntryForgetsTheTeamButKeepsItsKey) {
  auto store = open();
  ASSERT_TRUE(store->Put("A", withColor("#111111")));
  ASSERT_TRUE(store->Put("B", withColor("#222222")));
  ASSERT_TRUE(store->Put("a", rosters::Entry{}));
  EXPECT_FALSE(store->Get("A"));
  // Forgetting leaves the key in its old place; a save with content would have moved it to the
  // end.
  EXPECT_EQ(store->order(), (std::vector<std::string>{"a", "b"}));
  auto again = open();
  EXPECT_FALSE(again->Get("A"));
  EXPECT_EQ(again->order(), (std::vector<std::string>{"a", "b"}));
}

// The name folds to the empty key, so Put reports success without storing or writing.
TEST_F(RostersTest, BlankNameDoesNothing) {
  auto store = open();
  ASSERT_TRUE(store->Put(" \t ", withColor("#111111")));
  EXPECT_EQ(store->size(), 0u);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(RostersTest, OldestSavedIsEvictedPastTheLimit) {
  auto store = open();
  for (size_t i = 0; i < rosters::MaxTeams; i++) ASSERT_TRUE(store->Put("team " + std::to_string(i), withColor("#1")));
  // Saving the first team again makes it the most recent, so team 1 goes first.
  ASSERT_TRUE(store->Put("TEAM 0", withColor("#2")));
  ASSERT_TRUE(store->Put("team new", withColor("#3")));
  EXPECT_EQ(store->size(), rosters::MaxTeams);
  EXPECT_FALSE(store->Get("team 1"));
  EXPECT_TRUE(store->Get("team 0"));
  EXPECT_TRUE(store->Get("team 2"));
  // After the first eviction the order runs team 2, 3 and so on, then team 0 and team new, so this
  // save drops team 2 and leaves team 3 in front.
  ASSERT_TRUE(store->Put("team newer", withColor("#3")));
  EXPECT_FALSE(store->Get("team 2"));
  auto order = store->order();
  ASSERT_EQ(order.size(), rosters::MaxTeams);
  EXPECT_EQ(order.front(), "team 3");
  EXPECT_EQ(order.back(), "team newer");
  EXPECT_EQ(open()->size(), rosters::MaxTeams);
}

// These all count as an empty store, not as damage. Without teams the order is dropped too, so the
// "x" doesn't survive.
TEST_F(RostersTest, MissingAndEmptyFiles) {
  struct Case {
    const char* name;
    const char* text;  // null: no file
  } cases[] = {
      {"no file", nullptr},
      {"empty object", "{}"},
      {"null teams", R"({"order": ["x"], "teams": null})"},
      {"no teams", R"({"order": ["x"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one directory, so each must start without the last one's files.
    fs::remove_all(dir);
    if (c.text) {
      ASSERT_TRUE(base::makeDirs(dir));
      ASSERT_TRUE(base::writeFileInPlace(file(), c.text));
    }
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->size(), 0u);
    EXPECT_TRUE(store->order().empty());
    EXPECT_FALSE(fs::exists(dir / "rosters.json.damaged"));
  }
}

// A file that does not decode must not be overwritten by the next save: it is
// moved aside (replacing an older one) and the store starts empty.
TEST_F(RostersTest, UndecodableFileIsMovedAside) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"syntax error", R"({"teams": {)"},
      {"trailing value", R"({} [])"},
      {"not an object", R"("teams")"},
      {"null file", "null"},
      {"teams a list", R"({"teams": []})"},
      {"entry null", R"({"teams": {"a": null}})"},
      {"entry a text", R"({"teams": {"a": "red"}})"},
      {"colour a number", R"({"teams": {"a": {"color": 5}}})"},
      {"squad an object", R"({"teams": {"a": {"squad": {}}}})"},
      {"player null", R"({"teams": {"a": {"squad": [null]}}})"},
      {"shirt number a fraction", R"({"teams": {"a": {"squad": [{"number": 7.5}]}}})"},
      {"order a text", R"({"order": "a", "teams": {}})"},
      {"order of numbers", R"({"order": [1], "teams": {}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir);
    ASSERT_TRUE(base::makeDirs(dir));
    ASSERT_TRUE(base::writeFileInPlace(dir / "rosters.json.damaged", "older"));
    ASSERT_TRUE(base::writeFileInPlace(file(), c.text));
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->size(), 0u);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(*base::readFile(dir / "rosters.json.damaged"), c.text);
    // A save after the move must write a new rosters.json and leave the moved file alone.
    ASSERT_TRUE(store->Put("x", withColor("#1")));
    EXPECT_EQ(*base::readFile(dir / "rosters.json.damaged"), c.text);
  }
}

// A key in order without a team, such as "gone", is kept when teams is present. Saving b again
// moves it from the middle to the end.
TEST_F(RostersTest, OrderIsTakenAsItStands) {
  ASSERT_TRUE(base::makeDirs(dir));
  ASSERT_TRUE(base::writeFileInPlace(
      file(), R"({"order": ["gone", "b", "a"], "teams": {"a": {"color": "#a"}, "b": {"short": "B"}}})"));
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->order(), (std::vector<std::string>{"gone", "b", "a"}));
  EXPECT_EQ(store->Get("B")->shortName, "B");
  ASSERT_TRUE(store->Put("b", withColor("#b")));
  EXPECT_EQ(store->order(), (std::vector<std::string>{"gone", "a", "b"}));
}

TEST_F(RostersTest, UnreadableFileFailsOpen) {
  // A directory in the file's place makes the read itself fail, which Open returns as an error
  // instead of starting empty.
  ASSERT_TRUE(base::makeDirs(file()));
  EXPECT_FALSE(rosters::Store::Open(dir).ok());
}

TEST_F(RostersTest, FailedWriteIsReturnedAndKeptInMemory) {
  auto store = open();
  ASSERT_TRUE(store->Put("a", withColor("#1")));
  std::string before = fileText();
  // A save goes through this temporary name, so a directory there makes it fail before
  // rosters.json is touched.
  ASSERT_TRUE(base::makeDirs(dir / "rosters.json.tmp"));
  EXPECT_FALSE(store->Put("b", withColor("#2")));
  EXPECT_TRUE(store->Get("b"));
  EXPECT_EQ(fileText(), before);
  fs::remove(dir / "rosters.json.tmp");
  ASSERT_TRUE(store->Put("c", withColor("#3")));
  EXPECT_TRUE(open()->Get("b")) << "the next save writes what the failed one held";
}

}  // namespace
