/*
 * Holds parseFast and appendFast to the results of base::parseJSON and base::dumpJSON. A table
 * covers the edges of the grammar, then seeded random values go through writing, reading and
 * reading after damage, with expectSameAsLibrary as the shared check. The last test covers invalid
 * UTF-8 and the nesting limit.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/json.h"
#include "base/text.h"
#include "obs/jsonfast.h"

namespace quarro::obs {
namespace {

using base::Json;

// The library is the reference: same acceptance, same values.
void expectSameAsLibrary(std::string_view text) {
  auto ref = base::parseJSON(text);
  auto got = parseFast(text);
  // A failed ASSERT leaves only this helper, but that is enough to keep the code below from
  // reading a value that just one parser produced.
  ASSERT_EQ(got.ok(), ref.ok()) << base::quote(text) << " fast: " << (got.ok() ? "ok" : got.error().message())
                                << " library: " << (ref.ok() ? "ok" : ref.error().message());
  if (ref.ok()) {
    EXPECT_EQ(*got, *ref) << base::quote(text);
    // Equality alone may hold across number kinds, such as integer 1 and floating 1.0.
    EXPECT_EQ(got->type(), ref->type()) << base::quote(text);
  }
}

TEST(JsonFast, AgreesWithTheLibraryOnATable) {
  const char* cases[] = {
      "{}", "[]", " \t\r\n{ \"a\" : [ 1 , 2 ] } \n", "\"plain\"", "\"esc \\\" \\\\ \\/ \\b \\f \\n \\r \\t\"",
      "\"\\u0041\\u00e9\\u1EA0\\ud83c\\udff8\"", "\"\\u0000 nul\"", "\"Đội A – Sân 1 🏸\"", "0", "-0", "12", "-12",
      "18446744073709551615", "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "1.5", "-0.25e-3",
      "1E+2", "1e400", "true", "false", "null", "{\"a\":1,\"a\":2,\"b\":3}", "[[[[[]]]]]",
      // refused
      "", "  ", "{", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "01", "-", "1.", ".5", "1e", "+1", "tru", "nul",
      "\"open", "\"bad \\x escape\"", "\"\\u12\"", "\"\\ud83c\"", "\"\\udff8\"", "\"\\ud83c\\u0041\"",
      "\"raw\ncontrol\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"",
      "{} x", "[1] [2]", "\xEF\xBB\xBF{\"bom\":true}", "NaN", "[1,2", "{\"a\":",
  };
  // Cases pass as C strings and end at their first NUL byte, so the nul case spells out the
  // escape.
  for (const char* c : cases) {
    SCOPED_TRACE(base::quote(c));
    expectSameAsLibrary(c);
  }
}

Json randomValue(std::mt19937& rng, int depth) {
  // Kinds 5 and 6 nest, so from depth 4 on only leaves are drawn and the recursion ends.
  std::uniform_int_distribution<int> kind(0, depth > 3 ? 4 : 6);
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return bool(rng() & 1);
    // The difference of two 32-bit draws gives both signs and exceeds the 32-bit integer range.
    case 2: return int64_t(rng()) - int64_t(rng());
    case 3: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
    case 4: {
      // Text with plain runs, escapes and characters of 1 to 4 bytes.
      static const char* pieces[] = {"plain text ", "\"", "\\", "\n", "\x01", "é", "Đ", "🏸", "/", "\t", "x"};
      std::string s;
      int n = int(rng() % 12);
      for (int i = 0; i < n; i++) s += pieces[rng() % 11];
      if (rng() % 4 == 0) s += std::string(rng() % 300, 'a');
      return s;
    }
    case 5: {
      Json a = Json::array();
      for (int i = int(rng() % 5); i > 0; i--) a.push_back(randomValue(rng, depth + 1));
      return a;
    }
    default: {
      Json o = Json::object();
      // Keys come from just seven names, so a repeated one overwrites the earlier value.
      for (int i = int(rng() % 5); i > 0; i--) o["k" + std::to_string(rng() % 7)] = randomValue(rng, depth + 1);
      return o;
    }
  }
}

TEST(JsonFast, RandomValuesAndDamagedTextsAgreeWithTheLibrary) {
  // The fixed seed repeats the same values on each run, so a failure can be reproduced.
  std::mt19937 rng(20261231);
  for (int i = 0; i < 1500; i++) {
    Json v = randomValue(rng, 0);
    std::string text = base::dumpJSON(v);
    // Writing: byte for byte what the library writes.
    std::string fast;
    appendFast(fast, v);
    ASSERT_EQ(fast, text);
    expectSameAsLibrary(text);
    // A damaged copy: a byte changed, dropped or doubled.
    if (text.empty()) continue;
    // Damage may leave valid JSON, as when 12 becomes 112, so the check is agreement, not refusal.
    std::string bad = text;
    size_t at = rng() % bad.size();
    switch (rng() % 3) {
      case 0: bad[at] = char(rng() % 256); break;
      case 1: bad.erase(at, 1); break;
      default: bad.insert(at, 1, bad[at]);
    }
    expectSameAsLibrary(bad);
    // Stops at the first mismatch, since the helper's ASSERT does not end this loop.
    if (HasFatalFailure()) return;
  }
}

TEST(JsonFast, WritingReplacesInvalidUTF8AndRefusesDeepNesting) {
  Json v = {{"k", std::string("ok\xff\xfe")}};
  std::string out;
  appendFast(out, v);
  EXPECT_EQ(out, base::dumpJSON(v));
  // A peer cannot make the reader recurse without end.
  std::string deep(100000, '[');
  auto r = parseFast(deep);
  ASSERT_FALSE(r.ok());
  // The brackets are also unclosed, so refusal alone would prove nothing about depth; the message
  // does.
  EXPECT_NE(r.error().message().find("nested too deeply"), std::string::npos);
  std::string fine = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(parseFast(fine).ok());
}

}  // namespace
}  // namespace quarro::obs
