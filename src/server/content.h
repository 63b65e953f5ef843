#pragma once
// Byte ranges and conditional requests for a reply of known size, shared by
// the stored media files and the built-in web folder.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/http.h"

namespace quarro::server {

struct Span {
  int64_t offset = 0;
  int64_t length = 0;
};

// Answers 304, 412 or 416 itself and returns nothing; otherwise sets the
// status (200 or 206) and the length, range and date headers, and returns
// the bytes to send. mtime is Unix seconds, 0 when unknown.
std::optional<Span> prepareContent(Response& w, const Request& r, int64_t size, int64_t mtime);

std::string httpDate(int64_t unixSeconds);
// IMF-fixdate, RFC 850 or asctime form; nothing when none fits.
std::optional<int64_t> parseHTTPDate(std::string_view text);

}  // namespace quarro::server
