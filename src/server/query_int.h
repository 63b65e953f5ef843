#pragma once
// A decimal integer in a query parameter, read whole: "", "x", "1x", "+1",
// " 1" and values beyond 64 bits are none, as is a missing parameter.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/http.h"

namespace quarro::server {

inline std::optional<int64_t> queryInt(const Request& r, std::string_view name) {
  if (!r.hasQuery(name)) return std::nullopt;
  const std::string v = r.query(name);
  int64_t out = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return std::nullopt;
  return out;
}

// 0 or 1, the two sides (and the two player slots of a side).
inline std::optional<int64_t> queryBit(const Request& r, std::string_view name) {
  auto v = queryInt(r, name);
  if (!v || (*v != 0 && *v != 1)) return std::nullopt;
  return v;
}

}  // namespace quarro::server
