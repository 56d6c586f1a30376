/*
 * Checks that a Result reports the side it was built from, and that a default Status is a success.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace pictrail {
namespace {

Result<int> half(int n) {
  if (n % 2) return Error("odd: " + std::to_string(n));
  return n / 2;
}

TEST(Result, CarriesValueOrText) {
  auto good = half(8);
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 4);
  EXPECT_EQ(good.error(), "");

  auto bad = half(7);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "odd: 7");
}

TEST(Result, MovesOnlyValues) {
  // A unique_ptr cannot be copied, so this compiles only while value() on an rvalue moves.
  Result<std::unique_ptr<int>> r = std::make_unique<int>(3);
  std::unique_ptr<int> taken = std::move(r).value();
  EXPECT_EQ(*taken, 3);
  Status fine;
  EXPECT_TRUE(fine.ok());
  Status failed = Error("no");
  EXPECT_EQ(failed.error(), "no");
}

}  // namespace
}  // namespace pictrail
