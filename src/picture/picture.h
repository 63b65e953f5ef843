#pragma once
// Pictures as plain 8-bit straight-alpha RGBA, decoded from uploads (PNG,
// JPEG, the first frame of a GIF) and encoded back as PNG or JPEG.
//
// Uploads come from the network: the format is chosen by its first bytes
// only, the size the header declares is checked before any pixel memory is
// asked for, and every decoder failure comes back as an error value.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace quarro::picture {

// Not PNG, JPEG or GIF by its first bytes, or a file of such a format that
// cannot be decoded (truncated, damaged, without an image).
inline constexpr base::Kind ErrNotPicture{"not a picture"};
// A header that declares more pixels than the caps below; the detail is the
// operator's own text (see refusal).
inline constexpr base::Kind ErrTooLarge{"picture too large"};
inline constexpr base::Kind ErrEncode{"cannot encode picture"};

// A 48-megapixel photo passes; an 8 MiB upload declaring 65535 x 65535 px
// (about 16 GiB of pixels) does not.
inline constexpr int kMaxSide = 16384;
inline constexpr std::int64_t kMaxPixels = 64'000'000;

// A picture over this many pixels is large: its pixels (and a decoder's
// buffers for it) take hundreds of MiB at the caps above, so only a few may
// be held at once in the whole program; the others wait for their turn.
inline constexpr std::int64_t kLargePixels = 4'000'000;
inline constexpr int kLargeAtOnce = 2;

// One of the places for a large picture, held until the last copy of it
// goes; null for a picture that is not large. Waits while all are taken.
std::shared_ptr<const void> reservePixels(std::int64_t width, std::int64_t height);

struct Image {
  Image() = default;
  Image(int w, int h, std::vector<std::uint8_t> px) : width(w), height(h), rgba(std::move(px)) {}

  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
  // A decoded large picture's place (see reservePixels), let go with it.
  std::shared_ptr<const void> place;

  const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  std::uint8_t* at(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

enum class Format { None, PNG, JPEG, GIF };
// The format named by the first bytes; None for anything else (WebP, BMP, text).
Format sniff(std::string_view bytes);

// ErrTooLarge for a side over kMaxSide or more than kMaxPixels, ErrNotPicture
// for an empty side; checked on the declared size before decoding.
base::Status checkSize(std::int64_t width, std::int64_t height);

// The reason, in Vietnamese, that a library gives the operator for an upload
// that decode refused: a picture over the caps says its size and the cap it
// passes in pixels (it is a picture, only too big to take), anything else
// names the formats taken.
std::string refusal(const base::Error& decodeError);

base::Result<Image> decode(std::string_view bytes);

// The encoders' own defaults apart from the JPEG quality (1 to 100). JPEG
// has no alpha: lay the picture over a background first.
base::Result<std::string> encodePNG(const Image& image);
base::Result<std::string> encodeJPEG(const Image& image, int quality);

// A pixel in premultiplied 16-bit terms (0 to 65535 per channel), the form in
// which the box filters sum pixels so that transparent ones add no colour.
struct Premul16 {
  std::uint32_t r = 0, g = 0, b = 0, a = 0;
};
inline Premul16 premultiply16(const std::uint8_t* px) {
  const std::uint32_t a = px[3];
  auto ch = [a](std::uint32_t v) { return (v | v << 8) * a / 0xff; };
  return {ch(px[0]), ch(px[1]), ch(px[2]), a | a << 8};
}

}  // namespace quarro::picture
