#include "picture/picture.h"

#include <fmt/format.h>

#include "picture/codecs.h"

namespace quarro::picture {

Format sniff(std::string_view b) {
  if (b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return Format::PNG;
  if (b.substr(0, 3) == "\xFF\xD8\xFF") return Format::JPEG;
  if (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a") return Format::GIF;
  return Format::None;
}

base::Status checkSize(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) {
    return base::Error::make(ErrNotPicture, fmt::format("empty size {}x{}", width, height));
  }
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    return base::Error::make(ErrTooLarge, fmt::format("{}x{} px", width, height));
  }
  return {};
}

base::Result<Image> decode(std::string_view bytes) {
  switch (sniff(bytes)) {
    case Format::PNG: return detail::decodePNG(bytes);
    case Format::JPEG: return detail::decodeJPEG(bytes);
    case Format::GIF: return detail::decodeGIF(bytes);
    case Format::None: break;
  }
  return base::Error::make(ErrNotPicture, "unknown format");
}

namespace detail {
base::Error notPicture(std::string_view format, std::string_view detail) {
  return base::Error::make(ErrNotPicture, fmt::format("{}: {}", format, detail));
}
}  // namespace detail

}  // namespace quarro::picture
