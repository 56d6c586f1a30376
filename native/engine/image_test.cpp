/*
 * Checks the picture operations by comparing exact bytes. A tiny grey picture with a different
 * value in each pixel shows where flips, turns, crops and the RGB conversion put things, while a
 * larger RGB picture takes the quarter turns through several tiles.
 */
#include "engine/image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pictrail::engine {
namespace {

// A 3 x 2 grey picture whose pixel (x, y) holds 10 y + x, so every move is visible:
//   0  1  2
//  10 11 12
Image numbered() {
  Image image(3, 2, PixelLayout::gray8);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) image.row(y)[x] = static_cast<uint8_t>(10 * y + x);
  return image;
}

// Copies into a vector with the standard allocator, because vectors with different allocator types
// cannot be compared with ==.
std::vector<uint8_t> bytes(const Image& image) { return {image.pixels.begin(), image.pixels.end()}; }

TEST(Image, FlipsAndTurnsMovePixelsAsDocumented) {
  struct Case {
    const char* name;
    Image (*op)(const Image&);
    uint32_t width, height;
    std::vector<uint8_t> pixels;
  };
  const Case cases[] = {
      {"flip_horizontal", flip_horizontal, 3, 2, {2, 1, 0, 12, 11, 10}},
      {"flip_vertical", flip_vertical, 3, 2, {10, 11, 12, 0, 1, 2}},
      {"rotate_90", rotate_90, 2, 3, {10, 0, 11, 1, 12, 2}},
      {"rotate_180", rotate_180, 3, 2, {12, 11, 10, 2, 1, 0}},
      {"rotate_270", rotate_270, 2, 3, {2, 12, 1, 11, 0, 10}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image out = c.op(numbered());
    EXPECT_EQ(out.width, c.width);
    EXPECT_EQ(out.height, c.height);
    EXPECT_EQ(bytes(out), c.pixels);
  }
}

TEST(Image, TurnsKeepRgbPixelsWholeOnLargePictures) {
  // Larger than one tile of the blocked transpose, and not a multiple of it.
  Image image(131, 70, PixelLayout::rgb8);
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      // Each pixel carries its own coordinates, and the third channel differs in role from the
      // first two, so a misplaced pixel or mixed channels show up. Both coordinates stay below 256
      // and fit a byte.
      uint8_t* p = image.row(y) + 3 * x;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x ^ y);
    }
  const Image turned = rotate_90(image);
  const Image back = rotate_270(turned);
  // A round trip alone would also pass if both turns went the wrong way, hence the check of a
  // single pixel after it.
  EXPECT_EQ(bytes(back), bytes(image));
  // Pixel (x, y) lands at (H - 1 - y, x).
  const uint8_t* p = turned.row(5) + 3 * (70 - 1 - 9);
  // The source pixel is (5, 9), expected in row 5, column 60 of the 70 pixel wide result.
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(p[1], 9);
  EXPECT_EQ(p[2], 5 ^ 9);
  EXPECT_EQ(bytes(rotate_180(rotate_180(image))), bytes(image));
}

TEST(Image, ConvertsGreyToRgb) {
  const Image rgb = to_rgb8(numbered());
  EXPECT_EQ(rgb.layout, PixelLayout::rgb8);
  EXPECT_EQ(rgb.stride(), 9u);
  // Bytes 3 to 5 of the row are the second pixel, whose grey value was 11.
  EXPECT_EQ(rgb.row(1)[3], 11);
  EXPECT_EQ(rgb.row(1)[4], 11);
  EXPECT_EQ(rgb.row(1)[5], 11);
  Image already = filled_image(2, 2, PixelLayout::rgb8, 7);
  // A named picture selects the copying overload, so the source is still intact for the
  // comparison.
  EXPECT_EQ(bytes(to_rgb8(already)), bytes(already));
}

TEST(Image, CropsAreCutAtTheEdges) {
  const Image inside = crop(numbered(), 1, 0, 2, 2);
  EXPECT_EQ(bytes(inside), (std::vector<uint8_t>{1, 2, 11, 12}));
  const Image cut = crop(numbered(), 2, 1, 10, 10);
  EXPECT_EQ(cut.width, 1u);
  EXPECT_EQ(cut.height, 1u);
  EXPECT_EQ(bytes(cut), (std::vector<uint8_t>{12}));
  // The start is clamped to the corner (3, 2), which leaves no columns and no rows.
  EXPECT_TRUE(crop(numbered(), 5, 5, 2, 2).empty());
}

}  // namespace
}  // namespace pictrail::engine
