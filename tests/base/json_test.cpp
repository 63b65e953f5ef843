/*
 * Checks that escaping <, > and & in JSON text leaves other characters alone and does not change
 * the parsed value.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace quarro::base {
namespace {

TEST(EscapeHTMLInJSON, EscapesTheThreeAndKeepsTheValue) {
  Json v = Json::object();
  v["t"] = "</script><b>a & b</b> «Đôi»";
  std::string dumped = dumpJSON(v);
  std::string escaped = escapeHTMLInJSON(dumped);
  EXPECT_EQ(escaped, R"({"t":"\u003c/script\u003e\u003cb\u003ea \u0026 b\u003c/b\u003e «Đôi»"})");
  auto back = parseJSON(escaped);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, v);
  EXPECT_EQ(escapeHTMLInJSON(R"({"a":1})"), R"({"a":1})");
}

}  // namespace
}  // namespace quarro::base
