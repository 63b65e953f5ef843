#pragma once
// OBS's ini files, read and edited the way a person's editor would: every
// line, line ending and byte-order mark that is not changed stays byte for
// byte, so a file written on Windows stays a Windows file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarro::obs {

// The value of key in section (case matters in both), trimmed; "" when absent.
// Every header of that name counts; the first matching line wins.
std::string iniValue(std::string_view text, std::string_view section, std::string_view key);
bool iniHasSection(std::string_view text, std::string_view section);
// Sets key=value in section, adding the key after the section's last
// non-blank line or the section at the end. Returns whether text changed.
bool iniSet(std::string& text, std::string_view section, std::string_view key, std::string_view value);
// A text that is no ini file at all (a crash can leave a file of NUL bytes).
bool iniLooksBroken(std::string_view text);

// A decimal integer with an optional sign and nothing else; nullopt otherwise.
std::optional<int64_t> parseDecimal(std::string_view s);

}  // namespace quarro::obs
