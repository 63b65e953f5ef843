#pragma once
// The player-picture library: an uploaded photo becomes an opaque square
// JPEG of at most 384 x 384 px in the folder "avatars" under a random name.
// library.json there remembers which picture belongs to which player name,
// so a player who comes back gets the picture again; the folder is kept to
// about 400 pictures, the remembered ones always kept.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "picture/picture.h"
#include "sponsor/asset.h"

namespace quarro::avatars {

// "invalid avatar: <detail>"; routes answer it with 422.
inline constexpr base::Kind ErrInvalidAvatar{"invalid avatar"};

inline constexpr std::int64_t kMaxBytes = 12582912;
inline constexpr int kSide = 384;
inline constexpr int kQuality = 88;
inline constexpr size_t kKeep = 400;

// 16 lower-case hexadecimal digits and ".jpg", nothing else: the only names
// the library and the asset route turn into paths.
bool isAvatarName(std::string_view name);

// Always "image/jpeg": the library stores nothing else.
std::string_view ContentType(std::string_view name);

// The library's key of a player name: runs of white space one blank, the
// ends trimmed, lower case, so "NGUYỄN  VĂN A" is "nguyễn văn a".
std::string key(std::string_view name);

class Store {
 public:
  // The folder "avatars" of the data folder, created with its parents
  // (0700); a missing, unreadable or malformed library.json leaves the
  // library empty.
  static base::Result<std::unique_ptr<Store>> Open(const std::filesystem::path& dataDir);

  const std::filesystem::path& Dir() const { return dir_; }

  // Reads the body to its end or one byte past kMaxBytes, stores the square
  // JPEG (0600), prunes the folder and gives the new name. A picture that is
  // too large or none at all is ErrInvalidAvatar; the reader's and the
  // disk's errors come back as they are.
  base::Result<std::string> Add(sponsor::Reader& body);

  // Points the player's name at the file and writes library.json again; an
  // empty name or a file off the name pattern changes nothing, and a failed
  // write only means the name is forgotten at the next start.
  void Remember(std::string_view name, std::string_view file);

  // The file remembered for the name while it is still in the folder; "".
  std::string Lookup(std::string_view name);

  // Deletes the oldest pictures above kKeep that no remembered name points
  // to. Only library.json protects a file, not the match that shows it.
  void prune();

 private:
  explicit Store(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path dir_;
  std::mutex mu_;
  std::map<std::string, std::string> library_;  // key(name) -> file
};

// The square kept of the picture (the middle of a wide one, from a quarter
// of the extra height of a tall one, where the face is), shrunk to at most
// kSide by averaging boxes and laid over white. Never enlarged.
picture::Image squareSmall(const picture::Image& src);

}  // namespace quarro::avatars
