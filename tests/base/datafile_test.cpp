#include "base/datafile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

namespace quarro::base {
namespace {
namespace fs = std::filesystem;

// A "store" whose file holds one word; "bad" does not decode.
Result<std::string> decodeWord(std::string_view text) {
  if (text == "bad") return Error::make(ErrIO, "not a word");
  return std::string(text);
}

TEST(LoadOrStartEmpty, MissingDamagedReadableAndUnreadable) {
  fs::path dir = fs::temp_directory_path() / ("quarro-datafile-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ASSERT_TRUE(makeDirs(dir));
  fs::path p = dir / "words.json";
  log::setStdout(false);

  auto missing = loadOrStartEmpty<std::string>(p, "words", "none", decodeWord);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, "");
  EXPECT_FALSE(fs::exists(dir / "words.json.damaged"));

  ASSERT_TRUE(writeFileAtomic(p, "hello"));
  auto read = loadOrStartEmpty<std::string>(p, "words", "none", decodeWord);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, "hello");

  // Kept aside rather than overwritten by the next save.
  ASSERT_TRUE(writeFileAtomic(p, "bad"));
  auto damaged = loadOrStartEmpty<std::string>(p, "words", "none", decodeWord);
  ASSERT_TRUE(damaged);
  EXPECT_EQ(*damaged, "");
  EXPECT_FALSE(fs::exists(p));
  EXPECT_EQ(*readFile(dir / "words.json.damaged"), "bad");

  // A file that cannot be read is not taken for a missing one.
  fs::create_directory(p);
  EXPECT_FALSE(loadOrStartEmpty<std::string>(p, "words", "none", decodeWord));
  EXPECT_TRUE(fs::exists(p));

  log::setStdout(true);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quarro::base
