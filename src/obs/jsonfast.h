#pragma once
// JSON for obs-websocket messages, read and written with long strings
// handled in runs of bytes: OBS's replies carry lists, settings and
// pictures as text of up to megabytes, and the general-purpose library
// handles those one byte at a time. The results are the library's own JSON
// values and it accepts and refuses exactly the same texts.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace quarro::obs {

// One JSON value and nothing after it but white space. Refuses what the
// library refuses (invalid UTF-8, control bytes in strings, lone
// surrogates), and, unlike the library, nesting deeper than 512.
base::Result<base::Json> parseFast(std::string_view text);
// Appends the compact form; invalid UTF-8 in a string is replaced with
// U+FFFD as the library's writer does.
void appendFast(std::string& out, const base::Json& j);
void appendFastString(std::string& out, std::string_view s);

}  // namespace quarro::obs
