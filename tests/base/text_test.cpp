/*
 * Tests the text helpers on Vietnamese names, Unicode white space and broken UTF-8: quoting,
 * changing case, trimming, cutting, and folding names for comparison. Most are tables of input and
 * expected output.
 */
#include "base/text.h"

#include <gtest/gtest.h>

using namespace quarro::base;

TEST(Text, QuoteEscapes) {
  struct Case { const char* name; std::string in, want; } cases[] = {
      {"plain", "abc", "\"abc\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"controls", std::string("a\nb\tc\x01", 6), "\"a\\nb\\tc\\x01\""},
      {"vietnamese kept", "Đội A", "\"Đội A\""},
      {"bad utf8", "a\xff", "\"a\\xff\""},
      {"del", "\x7f", "\"\\x7f\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote(c.in), c.want);
  }
}

TEST(Text, VietnameseCase) {
  EXPECT_EQ(toUpper("đội a"), "ĐỘI A");
  EXPECT_EQ(toLower("ĐỘI A"), "đội a");
  EXPECT_EQ(toUpper("nguyễn văn ưởng ơi"), "NGUYỄN VĂN ƯỞNG ƠI");
  EXPECT_TRUE(equalFold("đội a", "ĐỘI A"));
  EXPECT_TRUE(equalFold("Trần Thị Ánh", "TRẦN THỊ ÁNH"));
  EXPECT_FALSE(equalFold("đội a", "ĐỘI B"));
  EXPECT_FALSE(equalFold("đội a", "ĐỘI"));
  // Every letter of the Vietnamese block maps to its partner and back.
  for (char32_t c = 0x1EA0; c <= 0x1EF9; c += 2) {
    // Capitals have the even code points and their small letters follow directly, so 0x1EA0 pairs
    // with 0x1EA1.
    EXPECT_EQ(toUpperRune(c + 1), c);
    EXPECT_EQ(toLowerRune(c), c + 1);
  }
}

TEST(Text, WhiteSpaceAndLengths) {
  EXPECT_EQ(trimSpace("\u00a0 \t ab c\u3000\n"), "ab c");
  EXPECT_EQ(trimSpace(" \u2003 "), "");
  EXPECT_EQ(runeCount("Đội"), 3u);
  auto f = fields(" a\u00a0b  c ");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[1], "b");
  // Cutting inside a character steps back to its start.
  EXPECT_EQ(truncateUTF8("aĐ", 2), "a");
  // The second letter takes two bytes, so three bytes hold the whole text and two would split it.
  EXPECT_EQ(truncateUTF8("aĐ", 3), "aĐ");
  EXPECT_EQ(sanitizeUTF8("a\xffz"), "a\uFFFDz");
  EXPECT_TRUE(validUTF8("Đội \uFFFD"));
}

TEST(Text, FoldName) {
  struct Case {
    const char* name;
    std::string in, want;
  };
  // Folding keeps invalid bytes as they are, unlike sanitizeUTF8 above, so a broken name does not
  // become equal to one with a real replacement character.
  const Case cases[] = {
      {"spacing and case", "\u00a0 Nguyễn  \tVĂN\u3000An\n", "nguyễn văn an"},
      {"only space", " \u2003 ", ""},
      {"bad bytes kept", "A\xff  B\xc3", "a\xff b\xc3"},
      {"a real replacement character", "\uFFFD X", "\uFFFD x"},
  };
  // Starts with old content and is reused for each row, which shows that the second form replaces
  // its output and does not append.
  std::string reused = "left over";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(foldName(c.in), c.want);
    foldName(c.in, reused);
    EXPECT_EQ(reused, c.want);
  }
}

TEST(Text, StoredNames) {
  EXPECT_TRUE(isStoredName("0123456789abcdef.png"));
  // Among these are names with 15 and 17 digits, a missing ending and a slash inside the ending.
  for (const char* bad : {"0123456789ABCDEF.png", "../123456789abcdef.png", "0123456789abcdef", "0123456789abcdef.",
                          "0123456789abcde.png", "0123456789abcdef.p/g", "0123456789abcdefa.png"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(isStoredName(bad));
  }
}
