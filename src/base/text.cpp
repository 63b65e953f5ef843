/*
 * Walks UTF-8 text one code point at a time: decodeRune moves an index forward, and the counting,
 * trimming, splitting, quoting and case functions loop on it until the index reaches the end.
 * Where a damaged byte must be treated differently from a real U+FFFD, they go through runeAt
 * instead. Case mapping works on single code points, and mapRunes and foldName apply it to whole
 * texts. Nothing here keeps state between calls.
 */
#include "base/text.h"

#include <cstdio>

namespace quarro::base {

// The caller must make sure that i < s.size(), since s[i] is read unchecked. Every path moves i
// forward by at least one, which is what lets the loops built on this function end.
char32_t decodeRune(std::string_view s, size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // Gives the six payload bits of the byte k places on, or -1 when the text ends first or the byte
  // is not a continuation byte, so a cut sequence is never read past its end.
  auto cont = [&](size_t k) -> int {
    if (i + k >= s.size()) return -1;
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return -1;
    return b & 0x3F;
  };
  // 0xC0 and 0xC1 are left out because they could only spell values below 0x80, which take one
  // byte. C3 A9 gives (3 << 6) | 0x29 = 0xE9.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    int c1 = cont(1);
    if (c1 >= 0) {
      i += 2;
      return (char32_t(b0 & 0x1F) << 6) | char32_t(c1);
    }
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1;
    if (c1 >= 0 && c2 >= 0) {
      char32_t cp = (char32_t(b0 & 0x0F) << 12) | (char32_t(c1) << 6) | char32_t(c2);
      // Refuses overlong forms, such as E0 80 80 for 0, and the surrogates, such as ED A0 80 for
      // 0xD800.
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        i += 3;
        return cp;
      }
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    int c1 = cont(1), c2 = c1 >= 0 ? cont(2) : -1, c3 = c2 >= 0 ? cont(3) : -1;
    if (c1 >= 0 && c2 >= 0 && c3 >= 0) {
      char32_t cp = (char32_t(b0 & 0x07) << 18) | (char32_t(c1) << 12) | (char32_t(c2) << 6) | char32_t(c3);
      // F0 80 80 80 is overlong, and F4 90 80 80 would give 0x110000, beyond the last code point.
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        i += 4;
        return cp;
      }
    }
  }
  // Skips just the first byte of a broken sequence, so a good character right after it survives:
  // E1 41 gives U+FFFD and then 'A'.
  ++i;
  return 0xFFFD;
}

namespace {
// decodeRune yields U+FFFD for bad bytes; tell that apart from a real U+FFFD.
bool runeAt(std::string_view s, size_t& i, char32_t& cp) {
  size_t start = i;
  cp = decodeRune(s, i);
  if (cp != 0xFFFD) return true;
  // A bad byte advances i by one, while a U+FFFD written in the text takes three bytes.
  return i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD";
}
}  // namespace

// Writes the shortest form and does not check cp, so callers must pass a valid code point. 0x20AC
// falls in the three-byte branch and becomes E2 82 AC.
void appendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

bool validUTF8(std::string_view s) {
  size_t i = 0;
  char32_t cp;
  while (i < s.size()) {
    if (!runeAt(s, i, cp)) return false;
  }
  return true;
}

std::string sanitizeUTF8(std::string_view s) {
  if (validUTF8(s)) return std::string(s);
  std::string out;
  // Each bad byte grows to the three bytes of U+FFFD, so the result can outgrow this reserve. A
  // lone E2 82 becomes two replacement characters, not one.
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t cp;
    if (runeAt(s, i, cp)) {
      out.append(s.substr(start, i - start));
    } else {
      appendRune(out, 0xFFFD);
    }
  }
  return out;
}

size_t runeCount(std::string_view s) {
  size_t n = 0, i = 0;
  while (i < s.size()) {
    // A bad byte counts as one code point.
    decodeRune(s, i);
    ++n;
  }
  return n;
}

std::string_view truncateUTF8(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  // s is longer than maxBytes here, so s[end] exists. With the bytes C3 A9 and a limit of 1, s[1]
  // is a continuation byte, end drops to 0 and the result is empty.
  size_t end = maxBytes;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

std::string firstRunes(std::string_view s, size_t n) {
  size_t i = 0, k = 0;
  while (i < s.size() && k < n) {
    decodeRune(s, i);
    ++k;
  }
  return std::string(s.substr(0, i));
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t cp;
    bool good = runeAt(s, i, cp);
    if (!good) {
      char buf[8];
      // runeAt moved on by a single byte, so the one at start is the whole of what has to be
      // escaped.
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[start]));
      out += buf;
      continue;
    }
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (cp < 0x20 || cp == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", unsigned(cp));
          out += buf;
        } else if ((cp >= 0x80 && cp < 0xA0) || cp == 0xFEFF || cp == 0x2028 || cp == 0x2029) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(cp));
          out += buf;
        } else {
          out.append(s.substr(start, i - start));
        }
    }
  }
  out += '"';
  return out;
}

bool isSpace(char32_t cp) {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The result is a view into s and lives only as long as the text behind s.
std::string_view trimSpace(std::string_view s) {
  size_t i = 0, start = 0;
  // Leading.
  while (i < s.size()) {
    size_t at = i;
    char32_t cp = decodeRune(s, i);
    if (!isSpace(cp)) {
      start = at;
      break;
    }
    // Moving start along with i makes a text of nothing but white space end with start ==
    // s.size(), the case tested after the loop.
    start = i;
  }
  if (start >= s.size()) return {};
  // Trailing: walk forward remembering the end of the last non-space.
  size_t end = start;
  i = start;
  while (i < s.size()) {
    char32_t cp = decodeRune(s, i);
    // White space inside the text is kept because a later character moves end past it: for "a b "
    // end goes to 1, then 3, and the last blank is dropped.
    if (!isSpace(cp)) end = i;
  }
  return s.substr(start, end - start);
}

std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  size_t i = 0;
  while (i < s.size()) {
    size_t at = i;
    char32_t cp = decodeRune(s, i);
    if (isSpace(cp)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string has an unspecified value, so it must be cleared before it collects the
      // next field.
      cur.clear();
    } else {
      cur.append(s.substr(at, i - at));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

char32_t toUpperRune(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  // The small letters here lie 0x20 above their capitals; 0xF7 is the division sign and has no
  // case.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  if (c >= 0x100 && c <= 0x17F) {
    // In these two stretches the capitals have odd numbers, so 0x13A maps to 0x139. In the rest of
    // the block they are even, and 0x101 maps to 0x100.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    if (c == 0x131) return 'I';
    if (c == 0x138 || c == 0x149) return c;
    if (c == 0x17F) return 'S';
    return (c & 1) ? c - 1 : c;
  }
  switch (c) {
    case 0x1A1: return 0x1A0;  // ơ
    case 0x1B0: return 0x1AF;  // ư
    case 0x180: return 0x243;
    default: break;
  }
  if (c >= 0x1E00 && c <= 0x1EFF) {
    // These code points do not follow the even and odd pairing of the block around them.
    if (c >= 0x1E96 && c <= 0x1E9F) return c;
    return (c & 1) ? c - 1 : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  // Final sigma shares its capital with the ordinary one; subtracting 0x20 would give 0x3A2, which
  // is no letter.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// Not an exact inverse of toUpperRune: 0x130 becomes 'i', whose capital is plain 'I'.
char32_t toLowerRune(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c == 0x130) return 'i';
    if (c == 0x138 || c == 0x149 || c == 0x17F || c == 0x131) return c;
    return (c & 1) ? c : c + 1;
  }
  switch (c) {
    case 0x1A0: return 0x1A1;
    case 0x1AF: return 0x1B0;
    case 0x243: return 0x180;
    default: break;
  }
  if (c >= 0x1E00 && c <= 0x1EFF) {
    if (c >= 0x1E96 && c <= 0x1E9F) return c == 0x1E9E ? 0xDF : c;
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

namespace {
// Applies f to valid characters only. The byte length may change: 0x131 takes two bytes, its
// capital 'I' one.
template <class F>
std::string mapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t start = i;
    char32_t cp;
    if (runeAt(s, i, cp)) {
      appendRune(out, f(cp));
    } else {
      out.append(s.substr(start, i - start));  // keep bad bytes as they are
    }
  }
  return out;
}
}  // namespace

std::string toUpper(std::string_view s) { return mapRunes(s, toUpperRune); }
std::string toLower(std::string_view s) { return mapRunes(s, toLowerRune); }

bool equalFold(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x = decodeRune(a, i), y = decodeRune(b, j);
    if (x == y) continue;
    // Both directions are tried because some letters meet in only one: 0x3C2 and 0x3C3 stay
    // different in lower case, but both have the capital 0x3A3.
    if (toLowerRune(x) != toLowerRune(y) && toUpperRune(x) != toUpperRune(y)) return false;
  }
  // Both texts must run out together, so "ab" does not match "abc". Byte lengths are not compared
  // first, since matching letters may differ in size.
  return i == a.size() && j == b.size();
}

void foldName(std::string_view name, std::string& out) {
  // name must not be a view into out, because out is emptied before name is read.
  out.clear();
  bool gap = false;
  size_t i = 0;
  while (i < name.size()) {
    size_t start = i;
    char32_t cp;
    bool valid = runeAt(name, i, cp);
    if (valid && isSpace(cp)) {
      gap = true;
      continue;
    }
    // The blank is written only once another character follows, so white space at either end
    // vanishes: "  An \t B " becomes "an b".
    if (gap && !out.empty()) out += ' ';
    gap = false;
    if (valid) {
      appendRune(out, toLowerRune(cp));
    } else {
      out.append(name.substr(start, i - start));
    }
  }
}

std::string foldName(std::string_view name) {
  std::string out;
  foldName(name, out);
  return out;
}

// substr stops at the end of s, so a text shorter than p just compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view x) {
  // The size test has to come first; without it the subtraction would wrap and substr would throw.
  return s.size() >= x.size() && s.substr(s.size() - x.size()) == x;
}

bool isLowerHex(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool isStoredName(std::string_view name) {
  // 18 is 16 digits, the dot and at least one extension character. With the limit of 8 below, a
  // name has 18 to 25 bytes.
  if (name.size() < 18 || name[16] != '.') return false;
  if (!isLowerHex(name.substr(0, 16))) return false;
  auto ext = name.substr(17);
  if (ext.empty() || ext.size() > 8) return false;
  // With letters and digits only, the extension can hold neither a slash nor a second dot, so a
  // name that passes cannot lead to another folder.
  for (char c : ext) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace quarro::base
