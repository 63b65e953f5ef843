/*
 * Checks Base64 encoding against fixed pairs and by round trip, and that decoding refuses input of
 * the wrong length or with foreign characters, white space included.
 */
#include "base/encoding.h"

#include <gtest/gtest.h>

namespace quarro::base {
namespace {

TEST(Base64, KnownVectorsRoundTrip) {
  struct Case {
    std::string clear, encoded;
  };
  const Case cases[] = {{"f", "Zg=="},     {"fo", "Zm8="},         {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clear);
    EXPECT_EQ(base64Encode(c.clear), c.encoded);
    auto back = base64Decode(c.encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, c.clear);
  }
  EXPECT_EQ(base64Encode(""), "");
}

TEST(Base64, EveryByteValueSurvives) {
  std::string all;
  for (int i = 0; i < 256; i++) all += char(i);
  // The three lengths leave 1, 0 and 2 bytes after the last full group of three, so each form of
  // padding is met: two signs, none and one.
  for (size_t cut : {size_t(256), size_t(255), size_t(254)}) {
    SCOPED_TRACE(cut);
    auto back = base64Decode(base64Encode(all.substr(0, cut)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, all.substr(0, cut));
  }
}

TEST(Base64, RefusesWhatIsNotPaddedBase64) {
  for (std::string_view bad : {"", "Zg", "Zm9vY", "****", "Zm 9v", "  Zm9v"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base64Decode(bad));
  }
}

}  // namespace
}  // namespace quarro::base
