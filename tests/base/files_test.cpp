/*
 * Tests the file helpers on a real folder: whole replacement through a temporary file, renaming
 * that never overwrites, and the error kinds callers can tell apart. Each test gets its own
 * folder, removed afterwards.
 */
#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

using namespace quarro::base;
namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests apart even when they run at the same time.
    dir = fs::temp_directory_path() / ("quarro-files-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    ASSERT_TRUE(makeDirs(dir));
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(FilesTest, AtomicWriteReplacesWholeAndIsOwnerOnly) {
  auto p = dir / "a.json";
  ASSERT_TRUE(writeFileAtomic(p, "one"));
  ASSERT_TRUE(writeFileAtomic(p, "two"));
  EXPECT_EQ(*readFile(p), "two");
  EXPECT_FALSE(fs::exists(dir / "a.json.tmp"));
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FilesTest, FailedWriteLeavesOldFile) {
  auto p = dir / "a.json";
  ASSERT_TRUE(writeFileAtomic(p, "old"));
  // A directory in that place makes opening fail whoever runs the test, while missing permissions
  // would not stop root.
  fs::create_directory(dir / "a.json.tmp");  // the temporary path cannot be opened
  auto st = writeFileAtomic(p, "new");
  EXPECT_FALSE(st);
  EXPECT_EQ(*readFile(p), "old");
}

TEST_F(FilesTest, RenameNoReplaceRefusesExisting) {
  ASSERT_TRUE(writeFileInPlace(dir / "a", "a"));
  ASSERT_TRUE(writeFileInPlace(dir / "b", "b"));
  auto st = renameNoReplace(dir / "a", dir / "b");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().is(ErrExists));
  // The refusal has to leave the target's content as it was.
  EXPECT_EQ(*readFile(dir / "b"), "b");
  ASSERT_TRUE(renameNoReplace(dir / "a", dir / "c"));
  EXPECT_EQ(*readFile(dir / "c"), "a");
}

TEST_F(FilesTest, MissingFileKind) {
  auto r = readFile(dir / "nope");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(ErrNotExist));
}
