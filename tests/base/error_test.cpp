/*
 * Checks that wrapping an error puts context in front of its message while its kind stays the
 * same, also inside a Result.
 */
#include "base/error.h"

#include <gtest/gtest.h>

using namespace quarro::base;

TEST(Error, WrapKeepsKind) {
  auto e = Error::make(ErrInvalid, "name is empty");
  EXPECT_EQ(e.message(), "invalid: name is empty");
  auto w = e.wrap("sponsor \"x\"");
  EXPECT_EQ(w.message(), "sponsor \"x\": invalid: name is empty");
  EXPECT_TRUE(is(w, ErrInvalid));
  EXPECT_FALSE(is(w, ErrIO));
  Result<int> r = w;
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(ErrInvalid));
}
