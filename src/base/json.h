#pragma once
// JSON at the edges of a component. nlohmann::json throws; these wrappers
// turn every failure into an error value. Include only from .cpp files: the
// library header is heavy.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace quarro::base {

using Json = nlohmann::ordered_json;
inline constexpr Kind ErrJSON{"json"};

// Parses one JSON value; trailing data after it is an error.
Result<Json> parseJSON(std::string_view text);
// Compact text; invalid UTF-8 in strings is replaced, never thrown.
std::string dumpJSON(const Json& j);
// Two-space indented form for files people may read.
std::string dumpJSONIndent(const Json& j, int indent = 2);
// "<", ">" and "&" as \u003c, \u003e and \u0026 in an already dumped JSON
// text, so it is safe inside HTML. The three can only stand inside strings
// there, so the text still decodes to the same value.
std::string escapeHTMLInJSON(std::string_view dumped);

// Strict readers for decoding records: a wrong type is an error, a missing
// key (or null, where allowed) keeps the default. Each returns false on a
// type mismatch so decoders can refuse the whole record.
bool readInt(const Json& obj, std::string_view key, int64_t& out);
bool readBool(const Json& obj, std::string_view key, bool& out);
bool readString(const Json& obj, std::string_view key, std::string& out);
// A JSON number that is an integer (no fraction, in 64-bit range).
std::optional<int64_t> asInt(const Json& v);

}  // namespace quarro::base
