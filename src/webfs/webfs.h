#pragma once
// The pages, scripts, styles and pictures of the web folder, built into the
// program so that it serves them without any files beside it.
#include <span>
#include <string_view>

namespace quarro::webfs {

struct File {
  std::string_view path;  // relative to the web folder, "/"-separated, e.g. "app.css"
  std::string_view data;
};

// Every built-in file, sorted by path in lexical byte order.
std::span<const File> files();
// The file at path (relative, no leading slash), or nullptr.
const File* find(std::string_view path);
// True when some file lies under the folder (relative, no trailing slash).
bool isFolder(std::string_view path);

}  // namespace quarro::webfs
