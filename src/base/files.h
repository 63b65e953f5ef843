#pragma once
// Files in the data folder are replaced whole: written to name + ".tmp"
// (owner-only), flushed to disk, then renamed over the name, so a crash or a
// power loss never leaves an empty or truncated file.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace quarro::base {

inline constexpr Kind ErrExists{"exists"};

// Writes data to path + ".tmp" with the given mode, fsyncs, renames over
// path, then fsyncs the folder. The temporary file is removed on failure.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view data, unsigned mode = 0600);
// Writes in place (truncating), owner-only unless mode says otherwise, and fsyncs.
Status writeFileInPlace(const std::filesystem::path& path, std::string_view data, unsigned mode = 0600);
// Reads a whole file. A missing file gives an error of kind ErrNotExist.
inline constexpr Kind ErrNotExist{"file does not exist"};
Result<std::string> readFile(const std::filesystem::path& path);
// Creates the folder and its parents owner-only (0700).
Status makeDirs(const std::filesystem::path& dir);
// Moves a damaged file aside to path + ".damaged" (replacing an older one).
Status moveAside(const std::filesystem::path& path, std::string_view suffix = ".damaged");
// Renames from over to, refusing to replace an existing file (ErrExists).
// Linux: renameat2(RENAME_NOREPLACE); falls back to link+unlink.
Status renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// fsync of a file descriptor's file by path (used after streaming writes).
Status syncPath(const std::filesystem::path& path);
Status syncDir(const std::filesystem::path& dir);

// An error text like Go's: "open <path>: <strerror>".
Error osError(std::string_view op, const std::filesystem::path& path, int err);

}  // namespace quarro::base
