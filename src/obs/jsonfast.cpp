/*
 * Reads JSON text into Json values and writes them back, with one shared scanner, skipPlain, that
 * passes over ordinary string bytes eight at a time. parseFast gives a text to a Parser, whose
 * value, object and array call one another while a single cursor, p_, moves forward. A false
 * return from any step unwinds the whole parse, and run turns the noted reason and byte offset
 * into the error. In the other direction appendFast walks a value recursively and appends to the
 * caller's string. What needs no speed, such as numbers and strings that are not valid UTF-8, goes
 * to base::dumpJSON.
 */
#include "obs/jsonfast.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/text.h"

namespace quarro::obs {

using base::Json;

namespace {

// Counts open objects and arrays: 512 nested arrays parse and the 513th is refused. This bounds
// the recursion, so a long run of '[' cannot exhaust the stack.
constexpr int kMaxDepth = 512;
// Multiplying by this copies a byte into all eight lanes: kOnes * 0x22 is 0x2222222222222222.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// Whether any of the 8 bytes is '"', '\\', below 0x20 or above 0x7f: the
// bytes a string scan must stop at.
inline bool hasSpecial(uint64_t w) {
  // Subtracting 0x20 borrows into a lane's top bit when its byte is smaller: 0x1F gives 0xFF,
  // while 'A' (0x41) gives 0x21. A borrow can also mark the lane above, but just when a lower lane
  // is a real hit, so the answer for the whole word stays right though the position of the mark
  // does not.
  uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;
  // XOR turns a quote into a zero byte, and subtracting one from zero sets the top bit; the
  // backslash test below works the same way.
  uint64_t q = w ^ (kOnes * 0x22);
  uint64_t quote = (q - kOnes) & ~q & kHighs;
  uint64_t b = w ^ (kOnes * 0x5C);
  uint64_t backslash = (b - kOnes) & ~b & kHighs;
  return ((w & kHighs) | below | quote | backslash) != 0;
}

// The one-byte form of hasSpecial. The two must agree on the set of bytes, since skipPlain uses
// both.
inline bool special(unsigned char c) { return c == '"' || c == '\\' || c < 0x20 || c >= 0x80; }

// Skips to the first special byte.
inline const char* skipPlain(const char* p, const char* end) {
  while (end - p >= 8) {
    uint64_t w;
    // memcpy permits a load from any address, aligned or not. Byte order does not matter, because
    // the test asks about the word as a whole.
    std::memcpy(&w, p, 8);
    // The word holds a special byte somewhere; the byte loop below finds which one. That loop also
    // handles a tail shorter than eight bytes.
    if (hasSpecial(w)) break;
    p += 8;
  }
  while (p < end && !special(static_cast<unsigned char>(*p))) p++;
  return p;
}

inline bool cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at p, 0 when there is none.
size_t utf8Length(const char* p, const char* end) {
  // The first byte is read unchecked, so p must be before end. Later bytes are read after the
  // length test.
  auto u = [&](size_t i) { return static_cast<unsigned char>(p[i]); };
  size_t left = size_t(end - p);
  unsigned char c = u(0);
  // Starts at 0xC2 because 0xC0 and 0xC1 could only begin overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(u(1)) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(u(1)) || !cont(u(2))) return 0;
    if (c == 0xE0 && u(1) < 0xA0) return 0;  // overlong
    if (c == 0xED && u(1) > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(u(1)) || !cont(u(2)) || !cont(u(3))) return 0;
    // Below 0x90 the sequence would be an overlong form of something that fits in three bytes; on
    // the next line, above 0x8F it would pass U+10FFFF, the last code point.
    if (c == 0xF0 && u(1) < 0x90) return 0;
    if (c == 0xF4 && u(1) > 0x8F) return 0;
    return 4;
  }
  return 0;
}

// Parses one text, once. It keeps pointers into the caller's bytes, so these must outlive it; the
// Json it returns holds its own copies of the strings.
class Parser {
 public:
  Parser(std::string_view t) : begin_(t.data()), p_(t.data()), end_(t.data() + t.size()) {}

  base::Result<Json> run() {
    // A leading byte-order mark is skipped, but begin_ stays put, so error offsets still count its
    // three bytes.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    Json v;
    if (!value(v, 0)) return error();
    ws();
    if (p_ != end_) {
      fail("unexpected data after the value");
      return error();
    }
    return v;
  }

 private:
  base::Error error() const {
    return base::Error::make(base::ErrJSON, fmt::format("at byte {}: {}", at_, why_));
  }
  // Keeps the first reason and where the cursor stood then. It returns false so that callers can
  // fail and leave in one statement.
  bool fail(const char* why) {
    if (!why_) {
      why_ = why;
      at_ = size_t(p_ - begin_);
    }
    return false;
  }
  void ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) p_++;
  }
  bool literal(const char* word, size_t n) {
    if (size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return fail("invalid literal");
    p_ += n;
    return true;
  }

  // Picks the parser by the first byte after white space; what matches no case is tried as a
  // number. depth is the count of containers already open around this value.
  bool value(Json& out, int depth) {
    ws();
    if (p_ >= end_) return fail("unexpected end of input");
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        p_++;
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        if (!literal("true", 4)) return false;
        out = true;
        return true;
      case 'f':
        if (!literal("false", 5)) return false;
        out = false;
        return true;
      case 'n':
        if (!literal("null", 4)) return false;
        out = nullptr;
        return true;
      default:
        return number(out);
    }
  }

  bool object(Json& out, int depth) {
    if (depth > kMaxDepth) return fail("nested too deeply");
    p_++;
    out = Json::object();
    ws();
    if (p_ < end_ && *p_ == '}') {
      p_++;
      return true;
    }
    for (;;) {
      ws();
      // This check also runs after a comma, which is how {"a":1,} is refused. In an array the same
      // slip reaches number through value and fails there.
      if (p_ >= end_ || *p_ != '"') return fail("expected a key");
      p_++;
      std::string key;
      if (!string(key)) return false;
      ws();
      if (p_ >= end_ || *p_ != ':') return fail("expected ':'");
      p_++;
      Json v;
      if (!value(v, depth)) return false;
      // A repeated key keeps its first place and takes the last value, as
      // the library does.
      out[key] = std::move(v);
      ws();
      if (p_ >= end_) return fail("unexpected end of input");
      if (*p_ == ',') {
        p_++;
        continue;
      }
      if (*p_ == '}') {
        p_++;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  bool array(Json& out, int depth) {
    if (depth > kMaxDepth) return fail("nested too deeply");
    p_++;
    out = Json::array();
    ws();
    if (p_ < end_ && *p_ == ']') {
      p_++;
      return true;
    }
    for (;;) {
      Json v;
      if (!value(v, depth)) return false;
      out.push_back(std::move(v));
      ws();
      if (p_ >= end_) return fail("unexpected end of input");
      if (*p_ == ',') {
        p_++;
        continue;
      }
      if (*p_ == ']') {
        p_++;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  bool hex4(uint32_t& v) {
    if (end_ - p_ < 4) return fail("incomplete \\u escape");
    v = 0;
    for (int i = 0; i < 4; i++) {
      char c = *p_++;
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= uint32_t(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= uint32_t(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= uint32_t(c - 'A' + 10);
      } else {
        return fail("invalid \\u escape");
      }
    }
    return true;
  }

  // After the opening quote.
  bool string(std::string& out) {
    // One turn copies a run of plain bytes, then deals with the single special byte or sequence
    // that stopped it. A string without escapes or non-ASCII text is thus one append.
    for (;;) {
      const char* start = p_;
      p_ = skipPlain(p_, end_);
      out.append(start, size_t(p_ - start));
      if (p_ >= end_) return fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        p_++;
        return true;
      }
      if (c < 0x20) return fail("control character in a string");
      if (c >= 0x80) {
        size_t n = utf8Length(p_, end_);
        if (!n) return fail("invalid UTF-8 in a string");
        // Checked sequences are copied whole, so the output holds well-formed UTF-8 without
        // decoding it.
        out.append(p_, n);
        p_ += n;
        continue;
      }
      p_++;  // the backslash
      if (p_ >= end_) return fail("unterminated string");
      switch (*p_++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t lo;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("lone high surrogate");
            p_ += 2;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail("lone high surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          base::appendRune(out, char32_t(cp));
          break;
        }
        default:
          return fail("invalid escape");
      }
    }
  }

  bool number(Json& out) {
    const char* start = p_;
    bool neg = false, isFloat = false;
    if (p_ < end_ && *p_ == '-') {
      neg = true;
      p_++;
    }
    auto digit = [&] { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; };
    if (!digit()) return fail("invalid number");
    // A leading zero ends the integer part. In "01" the number is 0, and the 1 left over is
    // refused by whoever reads next.
    if (*p_ == '0') {
      p_++;
    } else {
      while (digit()) p_++;
    }
    if (p_ < end_ && *p_ == '.') {
      isFloat = true;
      p_++;
      if (!digit()) return fail("invalid number");
      while (digit()) p_++;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      isFloat = true;
      p_++;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) p_++;
      if (!digit()) return fail("invalid number");
      while (digit()) p_++;
    }
    // Integers keep full precision: signed with a minus, unsigned without. 18446744073709551615
    // still fits, while 18446744073709551616 fails from_chars and falls through to a double.
    if (!isFloat) {
      if (neg) {
        int64_t v;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          out = v;
          return true;
        }
      } else {
        uint64_t v;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          out = v;
          return true;
        }
      }
    }
    // Fractions, exponents and integers too large for 64 bits are doubles,
    // read as the library reads them.
    std::string tok(start, size_t(p_ - start));
    // strtod needs a terminating NUL, which the view does not promise, hence the copy in tok. A
    // value such as 1e400 comes back infinite and is refused.
    double d = std::strtod(tok.c_str(), nullptr);
    if (!std::isfinite(d)) return fail("number overflow");
    out = d;
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* why_ = nullptr;
  size_t at_ = 0;
};

}  // namespace

base::Result<Json> parseFast(std::string_view text) { return Parser(text).run(); }

void appendFastString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  // Where this string begins in out, so that a bad byte found late can undo the opening quote and
  // all that was copied, leaving earlier output intact.
  const size_t mark = out.size();
  const char* p = s.data();
  const char* end = p + s.size();
  out += '"';
  for (;;) {
    const char* start = p;
    p = skipPlain(p, end);
    out.append(start, size_t(p - start));
    if (p >= end) break;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80) {
      size_t n = utf8Length(p, end);
      if (!n) {
        // The library's writer replaces what is not UTF-8.
        out.resize(mark);
        out += base::dumpJSON(Json(std::string(s)));
        return;
      }
      out.append(p, n);
      p += n;
      continue;
    }
    p++;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out += '"';
}

void appendFast(std::string& out, const Json& j) {
  switch (j.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      // Members are written in the object's own iteration order, with no sorting.
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out += ',';
        first = false;
        appendFastString(out, it.key());
        out += ':';
        appendFast(out, it.value());
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& v : j) {
        if (!first) out += ',';
        first = false;
        appendFast(out, v);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      appendFastString(out, j.get_ref<const std::string&>());
      return;
    default:
      // Numbers, booleans and null come out in the library's own spelling.
      out += base::dumpJSON(j);
  }
}

}  // namespace quarro::obs
