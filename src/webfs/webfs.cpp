/*
 * Finds built-in files by binary search, which works only while files() stays sorted by path.
 */
#include "webfs/webfs.h"

#include <algorithm>
#include <string>

namespace quarro::webfs {

const File* find(std::string_view path) {
  auto all = files();
  auto it = std::lower_bound(all.begin(), all.end(), path, [](const File& f, std::string_view p) { return f.path < p; });
  if (it == all.end() || it->path != path) return nullptr;
  return &*it;
}

bool isFolder(std::string_view path) {
  if (path.empty()) return !files().empty();
  auto all = files();
  // With the slash, "css2/a" does not count as inside "css"; the first path at or after "css/"
  // decides.
  std::string prefix(path);
  prefix += '/';
  auto it = std::lower_bound(all.begin(), all.end(), std::string_view(prefix),
                             [](const File& f, std::string_view p) { return f.path < p; });
  return it != all.end() && it->path.substr(0, prefix.size()) == prefix;
}

}  // namespace quarro::webfs
