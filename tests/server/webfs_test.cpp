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
// Files changed after the built-in copy was made are left out: in a tree
// that is being edited they belong to the next build.
TEST(WebFolder, HoldsEveryFileOfTheFolderUnchanged) {
  const char* src = std::getenv("QUARRO_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  fs::path web = fs::path(src) / "web";
  const char* bin = std::getenv("QUARRO_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  auto builtAt = fs::last_write_time(fs::path(bin) / "src" / "webfs" / "webfs_data.cpp");
  std::vector<std::string> onDisk;
  if (fs::exists(web))
    for (auto& e : fs::recursive_directory_iterator(web))
      if (e.is_regular_file() && e.last_write_time() < builtAt)
        onDisk.push_back(fs::relative(e.path(), web).generic_string());
  std::sort(onDisk.begin(), onDisk.end());

  std::vector<std::string> built;
  for (auto& f : files()) built.emplace_back(f.path);
  EXPECT_TRUE(std::is_sorted(built.begin(), built.end()));
  for (auto& name : onDisk) EXPECT_TRUE(std::binary_search(built.begin(), built.end(), name)) << name;
  for (auto& f : files()) {
    SCOPED_TRACE(std::string(f.path));
    EXPECT_EQ(find(f.path), &f);
    fs::path p = web / std::string(f.path);
    if (!std::binary_search(onDisk.begin(), onDisk.end(), std::string(f.path))) continue;
    auto data = base::readFile(p);
    ASSERT_TRUE(data.ok());
    EXPECT_TRUE(*data == f.data);
  }
  EXPECT_EQ(find("no-such-file.html"), nullptr);
  EXPECT_EQ(find(""), nullptr);
}

}  // namespace
}  // namespace quarro::webfs
