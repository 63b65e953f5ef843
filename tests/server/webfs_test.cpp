#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/files.h"
#include "webfs/webfs.h"

namespace quarro::webfs {
namespace {

namespace fs = std::filesystem;

// Every file under web/ is built in, byte for byte, in lexical byte order.
TEST(WebFolder, HoldsEveryFileOfTheFolderUnchanged) {
  const char* src = std::getenv("QUARRO_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  fs::path web = fs::path(src) / "web";
  std::vector<std::string> onDisk;
  if (fs::exists(web))
    for (auto& e : fs::recursive_directory_iterator(web))
      if (e.is_regular_file()) onDisk.push_back(fs::relative(e.path(), web).generic_string());
  std::sort(onDisk.begin(), onDisk.end());

  std::vector<std::string> built;
  for (auto& f : files()) built.emplace_back(f.path);
  EXPECT_TRUE(std::is_sorted(built.begin(), built.end()));
  // A page added since the last configure shows up only after the next build.
  ASSERT_EQ(built, onDisk);
  for (auto& f : files()) {
    SCOPED_TRACE(std::string(f.path));
    auto data = base::readFile(web / std::string(f.path));
    ASSERT_TRUE(data.ok());
    EXPECT_TRUE(*data == f.data);
    EXPECT_EQ(find(f.path), &f);
  }
  EXPECT_EQ(find("no-such-file.html"), nullptr);
  EXPECT_EQ(find(""), nullptr);
}

}  // namespace
}  // namespace quarro::webfs
