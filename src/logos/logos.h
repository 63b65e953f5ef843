#pragma once
// The team-logo library: an uploaded picture becomes a PNG of at most
// 256 x 256 px in the folder "logos", named by the digest of its bytes, with
// the logo's two main colours for the team's colours. It only ever adds
// files and keeps no state but its folder, so it needs no lock: two uploads
// of one picture write the same bytes under the same name.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "picture/picture.h"
#include "sponsor/asset.h"

namespace quarro::logos {

// "invalid logo: <detail>"; routes answer it with 422 and send it whole.
inline constexpr base::Kind ErrInvalidLogo{"invalid logo"};

inline constexpr std::int64_t kMaxBytes = 8388608;
inline constexpr int kSide = 256;

// "#rrggbb" in lower case, or "" when the logo has no such colour.
struct Palette {
  std::string primary;
  std::string secondary;
  friend bool operator==(const Palette&, const Palette&) = default;
};

struct Added {
  std::string file;
  Palette palette;
};

// 16 lower-case hexadecimal digits and ".png", nothing else: the only names
// the library and the asset route turn into paths.
bool isLogoName(std::string_view name);

// Always "image/png": the library stores nothing else.
std::string_view ContentType(std::string_view name);

class Store {
 public:
  // The folder "logos" of the data folder, created with its parents (0700).
  static base::Result<Store> Open(const std::filesystem::path& dataDir);

  const std::filesystem::path& Dir() const { return dir_; }

  // Reads the body to its end or one byte past kMaxBytes, stores the fitted
  // PNG (0600) and gives its name and palette. A picture that is too large or
  // none at all is ErrInvalidLogo; the reader's and the disk's errors come
  // back as they are. The folder holds no new file after a failure.
  base::Result<Added> Add(sponsor::Reader& body) const;

 private:
  explicit Store(std::filesystem::path dir) : dir_(std::move(dir)) {}
  std::filesystem::path dir_;
};

// The picture fitted into side x side px by averaging boxes of source
// pixels, never enlarged; transparent pixels add no colour to a box.
picture::Image fit(const picture::Image& src, int side);

// The logo's main colour and a clearly different second one, by weighted
// colour buckets that favour saturated colours over white, grey and black.
Palette PaletteOf(const picture::Image& img);

}  // namespace quarro::logos
