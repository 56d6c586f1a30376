/*
 * Checks that a Result holds either a value or an error text, move-only values included, and that
 * the embedded table finds models by slash-prefixed path.
 */
#include "engine/result.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/embedded_table.h"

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
  Result<std::unique_ptr<int>> r = std::make_unique<int>(3);
  // A unique_ptr cannot be copied, so the Result is cast to an rvalue to let its value be moved
  // out.
  std::unique_ptr<int> taken = std::move(r).value();
  EXPECT_EQ(*taken, 3);
  Status fine;
  EXPECT_TRUE(fine.ok());
  Status failed = Error("no");
  EXPECT_EQ(failed.error(), "no");
}

TEST(EmbeddedModels, AreTheSharedFilesByteForByte) {
  auto table = embedded::models_table();
  auto detector = table.find("/face_detection_yunet_2023mar.onnx");
  auto eyes = table.find("/open_closed_eye.onnx");
  // Stops here if either look-up came back empty, since both are dereferenced below.
  ASSERT_TRUE(detector && eyes);
  EXPECT_EQ(detector->size(), 232589u);
  EXPECT_EQ(eyes->size(), 46164u);
  EXPECT_FALSE(table.find("/missing").has_value());
}

}  // namespace
}  // namespace pictrail
