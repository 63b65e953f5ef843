/*
 * Loads two tokens from the data directory, reusing a stored one whose length passes and otherwise
 * writing a random replacement. A file that exists but cannot be read ends the load with an error,
 * so its token is not overwritten. Rotation writes a new scorer token to its file first, then
 * swaps the copy in memory that readers share.
 */
#include <sys/stat.h>

#include <filesystem>

#include "base/files.h"
#include "base/log.h"
#include "base/random.h"
#include "base/text.h"
#include "server/access.h"
#include "server/server.h"

namespace quarro::server {

namespace {

// The plug-in reads the same file, so it is written in place; owner-only
// even when it was there before with a looser mode.
base::Status writeToken(const std::filesystem::path& path, const std::string& token) {
  if (auto st = base::writeFileInPlace(path, token, 0600); !st) return st;
  if (::chmod(path.c_str(), 0600) != 0) return base::osError("chmod", path, errno);
  return {};
}

// The trimmed text of a token file; nothing when it is missing. A file that
// exists but cannot be read is an error.
base::Result<std::optional<std::string>> readToken(const std::filesystem::path& path) {
  auto data = base::readFile(path);
  if (!data.ok()) {
    if (data.error().is(base::ErrNotExist)) return std::optional<std::string>();
    return data.error();
  }
  std::string t(base::trimSpace(*data));
  return std::optional<std::string>(t);
}

// Mode 0644 leaves 0044 under the mask and is changed; 0600 leaves 0 and is not. A failed chmod is
// only logged, and the token is still used.
void tighten(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0077) != 0 && ::chmod(path.c_str(), 0600) != 0)
    base::log::printf("server: cannot make {} owner-only: {}", path.string(), std::strerror(errno));
}

}  // namespace

base::Result<std::string> LoadToken(const std::string& dataDir) {
  auto path = std::filesystem::path(dataDir) / "token";
  auto have = readToken(path);
  if (!have.ok()) return have.error();
  if (*have && base::runeCount(**have) >= 16) {
    tighten(path);
    return **have;
  }
  std::string token = base::randomHex(16);
  if (auto st = base::makeDirs(dataDir); !st) return st.error();
  if (auto st = writeToken(path, token); !st) return st.error();
  return token;
}

std::pair<std::string, base::Status> writeScorerToken(const std::string& path) {
  std::string token = base::randomHex(6);
  // With no path the token lives in memory only, and that counts as success.
  if (path.empty()) return {token, {}};
  return {token, writeToken(path, token)};
}

base::Result<std::string> LoadScorerToken(const std::string& dataDir) {
  auto path = std::filesystem::path(dataDir) / "scorer-token";
  auto have = readToken(path);
  if (!have.ok()) return have.error();
  // Exactly 12 characters, where the other token needs at least 16; an empty or edited file of
  // another length is replaced.
  if (*have && base::runeCount(**have) == 12) {
    tighten(path);
    return **have;
  }
  if (auto st = base::makeDirs(dataDir); !st) return st.error();
  auto [token, st] = writeScorerToken(path.string());
  if (!st) return st.error();
  return token;
}

base::Result<std::string> Access::rotateScorerToken() {
  // Held across the write and the swap, so concurrent rotations cannot leave file and memory with
  // different tokens.
  std::lock_guard rotating(rotateMu_);
  auto [token, st] = writeScorerToken(scorerFile_);
  if (!st) return st.error();
  // Taken only after the write, so readers never wait for the disk.
  std::unique_lock lk(scorerMu_);
  scorerToken_ = token;
  return token;
}

std::string Access::scorerToken() const {
  std::shared_lock lk(scorerMu_);
  return scorerToken_;
}

}  // namespace quarro::server
