#pragma once
// Text helpers shared by every package. Texts are UTF-8; "white space" is the
// Unicode White_Space set; lengths count code points; nothing is normalised.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarro::base {

// "%q": the text in double quotes, with backslash escapes for quotes,
// backslashes, control bytes and bytes that are not valid UTF-8.
std::string quote(std::string_view s);

// Decodes one code point at s[i], advancing i. Invalid bytes yield
// U+FFFD and advance by one.
char32_t decodeRune(std::string_view s, size_t& i);
void appendRune(std::string& out, char32_t cp);
bool validUTF8(std::string_view s);
// Replaces every invalid byte sequence with U+FFFD.
std::string sanitizeUTF8(std::string_view s);
size_t runeCount(std::string_view s);
// The longest prefix of at most maxBytes bytes that ends on a whole character.
std::string_view truncateUTF8(std::string_view s, size_t maxBytes);
// The first n code points.
std::string firstRunes(std::string_view s, size_t n);

bool isSpace(char32_t cp);  // Unicode White_Space
std::string_view trimSpace(std::string_view s);
// Splits on runs of white space, dropping empty fields.
std::vector<std::string> fields(std::string_view s);

// Case mapping that is right for Vietnamese (and Latin, Greek, Cyrillic);
// every upper-casing, lower-casing or case-insensitive comparison uses these.
char32_t toUpperRune(char32_t cp);
char32_t toLowerRune(char32_t cp);
std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);
bool equalFold(std::string_view a, std::string_view b);
// A name as a key, so names differing only in spacing or case match: runs of
// white space made one blank, the ends trimmed, lower-cased. Bytes that are
// not UTF-8 stay as they are. The second form reuses out's storage.
std::string foldName(std::string_view name);
void foldName(std::string_view name, std::string& out);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);

// Stored picture and clip names: 16 lower-case hexadecimal digits, a dot and
// an extension of lower-case letters and digits. Every place that turns a
// name from a client or a file into a path checks it with this first.
bool isStoredName(std::string_view name);
bool isLowerHex(std::string_view s);

}  // namespace quarro::base
