/*
 * Parses and prints JSON and reads typed fields for record decoders. The field readers share one
 * contract: the output is written only when a value of the right type is found, so a default set
 * by the caller survives a missing key, a null and a mismatch.
 */
#include "base/json.h"

namespace quarro::base {

Result<Json> parseJSON(std::string_view text) {
  try {
    // The last two arguments let the parser throw, for the catch below, and make comments in the
    // text an error.
    return Json::parse(text.begin(), text.end(), nullptr, true, false);
  } catch (const std::exception& e) {
    return Error::make(ErrJSON, e.what());
  }
}

std::string dumpJSON(const Json& j) {
  // An indent of -1 puts everything on one line.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dumpJSONIndent(const Json& j, int indent) {
  return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string escapeHTMLInJSON(std::string_view dumped) {
  std::string out;
  out.reserve(dumped.size() + 16);
  for (char c : dumped) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<int64_t> asInt(const Json& v) {
  if (v.is_number_integer()) {
    // Unsigned numbers count as integers too and may exceed int64_t: 9223372036854775808 is
    // refused here, while 1.0 is a float and never gets this far.
    if (v.is_number_unsigned()) {
      auto u = v.get<uint64_t>();
      if (u > uint64_t(INT64_MAX)) return std::nullopt;
      return int64_t(u);
    }
    return v.get<int64_t>();
  }
  return std::nullopt;
}

bool readInt(const Json& obj, std::string_view key, int64_t& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  auto v = asInt(*it);
  if (!v) return false;
  out = *v;
  return true;
}

bool readBool(const Json& obj, std::string_view key, bool& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

bool readString(const Json& obj, std::string_view key, std::string& out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

}  // namespace quarro::base
