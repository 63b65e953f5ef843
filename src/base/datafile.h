#pragma once
// The start of a store kept in a JSON file of its own that begins empty: no
// file yet is an empty store and a file that cannot be read is an error. A
// file that does not decode is moved aside as "<name>.damaged" (the next save
// would otherwise overwrite what someone may still want), the log says why,
// and the store starts empty. Include from .cpp files only (fmt).
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/files.h"
#include "base/log.h"

namespace quarro::base {

// decode: Result<T>(std::string_view). who begins the log line; emptyText
// names what the store starts with ("none", "no teams").
template <class T, class Decode>
Result<T> loadOrStartEmpty(const std::filesystem::path& path, std::string_view who, std::string_view emptyText,
                           Decode decode) {
  auto text = readFile(path);
  if (!text) {
    if (text.error().is(ErrNotExist)) return T{};
    return text.error();
  }
  Result<T> decoded = decode(std::string_view(*text));
  if (decoded) return decoded;
  auto moved = moveAside(path);
  log::printf("{}: {} does not decode ({}); {}, starting with {}", who, path.string(), decoded.error().message(),
              moved ? "moved to " + path.filename().string() + ".damaged" : std::string("could not move it aside"),
              emptyText);
  return T{};
}

}  // namespace quarro::base
