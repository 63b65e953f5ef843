#pragma once
// The small pictures a View carries, so that an on-air page needs no second
// request for the floating logo or a ticker row's logo.
#include <filesystem>
#include <string>
#include <string_view>

#include "picture/picture.h"

namespace quarro::theme {

// Files up to this size go into a View unchanged, without decoding.
inline constexpr size_t kThumbKeepBytes = 122880;

// Content type of a picture name by the extension after the last dot of its
// last path element; "application/octet-stream" when unknown.
std::string_view ContentType(std::string_view name);

// The image reduced to at most max pixels on its longer side (unchanged when
// it already fits): each target pixel is the box average of the source
// pixels it covers, weighted by their alpha.
picture::Image shrink(const picture::Image& img, int max);

// The file as a data URL: small files as they are, larger PNG, JPEG and GIF
// files reduced to max pixels and encoded as PNG. Empty when the file cannot
// be read, is empty, or does not decode (WebP among them, and pictures over
// the decoder's size cap).
std::string dataURL(const std::filesystem::path& file, int max);

}  // namespace quarro::theme
