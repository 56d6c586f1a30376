#include "engine/sharpness.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/internal/vector_kernels.h"
#include "engine/luma.h"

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

// The definition written out plainly: each Laplacian in double precision with the mirrored neighbours, both
// sums one term after another in row-major order.
double plain_laplacian_variance(const std::vector<uint8_t>& luma, uint32_t width, uint32_t height) {
  auto at = [&](int64_t x, int64_t y) {
    if (x < 0) x = width > 1 ? 1 : 0;
    if (x >= width) x = width > 1 ? width - 2 : 0;
    if (y < 0) y = height > 1 ? 1 : 0;
    if (y >= height) y = height > 1 ? height - 2 : 0;
    return static_cast<double>(luma[static_cast<size_t>(y) * width + static_cast<size_t>(x)]);
  };
  auto laplacian = [&](int64_t x, int64_t y) {
    return at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1) - 4.0 * at(x, y);
  };
  const double n = static_cast<double>(width) * height;
  double sum = 0.0;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) sum += laplacian(x, y);
  }
  const double mean = sum / n;
  double squares = 0.0;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      const double d = laplacian(x, y) - mean;
      squares += d * d;
    }
  }
  return squares / n;
}

TEST(LaplacianVariance, SameToTheBitAsThePlainDefinition) {
  // The sums are taken in blocks where rounding allows it; the result must not change in the last bit.
  // Pictures of many sizes and kinds: noise of every strength, smooth ramps, hard edges, flat areas.
  std::mt19937 random(7);
  struct Shape {
    uint32_t width, height;
  };
  const std::vector<Shape> shapes = {{1, 1},     {2, 1},     {1, 2},   {2, 2},      {3, 3},    {1, 700},
                                     {700, 1},   {2, 500},   {500, 2}, {17, 19},    {255, 3},  {257, 5},
                                     {640, 427}, {427, 640}, {333, 1}, {1000, 700}, {1600, 40}};
  int pictures = 0;
  for (const Shape& shape : shapes) {
    for (int kind = 0; kind < 7; ++kind) {
      std::vector<uint8_t> luma(size_t{shape.width} * shape.height);
      for (size_t i = 0; i < luma.size(); ++i) {
        const size_t x = i % shape.width;
        const size_t y = i / shape.width;
        switch (kind) {
          case 0:
            luma[i] = static_cast<uint8_t>(random());
            break;  // full noise
          case 1:
            luma[i] = static_cast<uint8_t>(120 + random() % 3);
            break;  // faint noise
          case 2:
            luma[i] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
            break;  // ramps
          case 3:
            luma[i] = ((x / 5 + y / 3) % 2) ? 255 : 0;
            break;  // hard edges
          case 4:
            luma[i] = 77;
            break;  // flat
          case 5:
            luma[i] = (random() % 500 == 0) ? 255 : 10;
            break;  // rare spikes
          default:
            luma[i] = static_cast<uint8_t>(x < shape.width / 2 ? 0 : 200 + random() % 56);
            break;
        }
      }
      SCOPED_TRACE(std::to_string(shape.width) + " x " + std::to_string(shape.height) + ", kind " +
                   std::to_string(kind));
      const double expected = plain_laplacian_variance(luma, shape.width, shape.height);
      EXPECT_EQ(laplacian_variance(luma, shape.width, shape.height), expected);
      internal::use_vector_kernels(false);
      EXPECT_EQ(laplacian_variance(luma, shape.width, shape.height), expected) << "plain kernels";
      internal::use_vector_kernels(true);
      ++pictures;
    }
  }
  EXPECT_EQ(pictures, 7 * 17);
}

TEST(LaplacianVariance, OfAnRgbRegionIsThatOfItsLuma) {
  // Regions of a larger picture (rows a stride apart), of every small shape and a few large ones.
  std::mt19937 random(3);
  const uint32_t picture_width = 700;
  const uint32_t picture_height = 300;
  std::vector<uint8_t> rgb(size_t{picture_width} * picture_height * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i / 3 % 97 < 40) ? random() : 60 + i % 7);
  const size_t stride = size_t{picture_width} * 3;
  struct Region {
    uint32_t x, y, width, height;
  };
  std::vector<Region> regions = {{0, 0, 700, 300}, {13, 7, 640, 250}, {699, 299, 1, 1}, {5, 5, 0, 3}};
  for (uint32_t w = 1; w <= 5; ++w) {
    for (uint32_t h = 1; h <= 5; ++h) regions.push_back({w * 31, h * 17, w, h});
  }
  for (const Region& r : regions) {
    SCOPED_TRACE(std::to_string(r.width) + " x " + std::to_string(r.height) + " at " + std::to_string(r.x) + ", " +
                 std::to_string(r.y));
    std::vector<uint8_t> region;
    for (uint32_t y = 0; y < r.height; ++y) {
      const uint8_t* row = rgb.data() + (r.y + y) * stride + size_t{r.x} * 3;
      region.insert(region.end(), row, row + size_t{r.width} * 3);
    }
    std::vector<uint8_t> luma(size_t{r.width} * r.height);
    rgb_to_luma(region, luma);
    const uint8_t* start = rgb.data() + r.y * stride + size_t{r.x} * 3;
    EXPECT_EQ(laplacian_variance_of_rgb(start, stride, r.width, r.height), laplacian_variance(luma, r.width, r.height));
  }
}

}  // namespace
}  // namespace pictrail::engine
