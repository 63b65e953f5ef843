#pragma once
// The per-format halves of picture.cpp. Each decoder gets bytes that passed
// its magic-byte gate and checks the declared size with checkSize before it
// allocates pixels.
#include <string>
#include <string_view>

#include "picture/picture.h"

namespace quarro::picture::detail {

base::Result<Image> decodePNG(std::string_view bytes);
base::Result<Image> decodeJPEG(std::string_view bytes);
base::Result<Image> decodeGIF(std::string_view bytes);

base::Error notPicture(std::string_view format, std::string_view detail);

}  // namespace quarro::picture::detail
