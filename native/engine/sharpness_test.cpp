#include "engine/sharpness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pictrail::engine {
namespace {

struct SharpnessCase {
  std::string name;
  uint32_t width, height;
  std::vector<uint8_t> luma;
  double expected;
};

TEST(LaplacianVariance, MirroredBorders) {
  const std::vector<SharpnessCase> cases = {
      {"empty", 0, 0, {}, 0.0},
      {"no rows", 5, 0, {}, 0.0},
      {"one pixel", 1, 1, {200}, 0.0},
      {"uniform", 3, 2, {9, 9, 9, 9, 9, 9}, 0.0},
      // Two pixels wide: each is the other's left and right neighbour; L = +-6.
      {"two pixels wide", 2, 1, {10, 13}, 36.0},
      // One pixel wide: the left and right neighbours are the pixel itself; the last row's lower neighbour
      // is row 1. L = 20, 10, -40.
      {"one pixel wide", 1, 3, {10, 20, 40}, 18600.0 / 27.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(laplacian_variance(c.luma, c.width, c.height), c.expected);
  }
}

TEST(LaplacianVariance, BrightCentreCountsMirroredNeighboursTwice) {
  // Centre: L = -36. Edge midpoints: the centre is their inner neighbour, and the mirror makes it their
  // outer neighbour too: L = 18. Corners: 0. Sum = -36 + 4 * 18 = 36, mean 4.
  const std::vector<uint8_t> luma = {0, 0, 0, 0, 9, 0, 0, 0, 0};
  const double mean = 4.0;
  const double expected = ((-36 - mean) * (-36 - mean) + 4 * (18 - mean) * (18 - mean) + 4 * mean * mean) / 9.0;
  EXPECT_DOUBLE_EQ(laplacian_variance(luma, 3, 3), expected);
}

}  // namespace
}  // namespace pictrail::engine
