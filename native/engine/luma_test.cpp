/*
 * Tests the RGB-to-luma conversion in two layers. The single-pixel function is held first to
 * hand-worked values and then to the floating-point formula over the whole colour space. The
 * buffer function is then held to the single-pixel one, which serves as its reference, and run
 * over short lengths to exercise its endings.
 */
#include "engine/luma.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace pictrail::engine {
namespace {

struct LumaCase {
  std::string name;
  uint8_t r, g, b;
  uint8_t expected;
};

TEST(Luma, Rec709WeightsRoundedHalfAwayFromZero) {
  // Both exact halves sit above an even number, so rounding half to even would give 32 and 46 and
  // fail. For instance, 41 * 0.7152 + 44 * 0.0722 = 29.3232 + 3.1768 = 32.5, expected as 33.
  const std::vector<LumaCase> cases = {
      {"black", 0, 0, 0, 0},
      {"white", 255, 255, 255, 255},
      {"red: 54.213", 255, 0, 0, 54},
      {"green: 182.376", 0, 255, 0, 182},
      {"blue: 18.411", 0, 0, 255, 18},
      {"yellow: 236.589", 255, 255, 0, 237},
      {"dark red: 2.5512", 12, 0, 0, 3},
      {"mid grey", 128, 128, 128, 128},
      {"an exact half rounds away from zero: 32.5", 0, 41, 44, 33},
      {"an exact half rounds away from zero: 46.5", 0, 42, 228, 47},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(luma_of(c.r, c.g, c.b), c.expected);
  }
}

TEST(Luma, GreyStaysItself) {
  // The three weights add up to 1, so equal channels must come back unchanged. The counter is an
  // int because a uint8_t would wrap before reaching 256.
  for (int v = 0; v < 256; ++v) {
    SCOPED_TRACE(v);
    const auto g = static_cast<uint8_t>(v);
    EXPECT_EQ(luma_of(g, g, g), g);
  }
}

TEST(Luma, EveryColourMatchesTheFormula) {
  // The conversion rounds without a library call; check it against the plain formula for all 2^24 colours.
  size_t wrong = 0;
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        const float y =
            255.0f * (k_luma_red * (static_cast<float>(r) / 255.0f) + k_luma_green * (static_cast<float>(g) / 255.0f) +
                      k_luma_blue * (static_cast<float>(b) / 255.0f));
        const auto expected = static_cast<uint8_t>(std::clamp(std::round(y), 0.0f, 255.0f));
        // Adds 0 or 1 per colour, so a broken conversion gives one failed count instead of
        // millions of messages.
        wrong += luma_of(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)) != expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(Luma, BufferConversionMatchesThePixelFunctionForEveryColour) {
  // Buffers go through a vector kernel where the processor has one; it must agree with luma_of to the bit.
  std::vector<uint8_t> rgb((size_t{1} << 24) * 3);
  for (size_t c = 0; c < (size_t{1} << 24); ++c) {
    // The index is the colour itself, red in the high byte: c = 0x010203 stores 1, 2, 3.
    rgb[3 * c] = static_cast<uint8_t>(c >> 16);
    rgb[3 * c + 1] = static_cast<uint8_t>(c >> 8);
    rgb[3 * c + 2] = static_cast<uint8_t>(c);
  }
  std::vector<uint8_t> luma(size_t{1} << 24);
  rgb_to_luma(rgb, luma);
  size_t wrong = 0;
  for (size_t c = 0; c < luma.size(); ++c) wrong += luma[c] != luma_of(rgb[3 * c], rgb[3 * c + 1], rgb[3 * c + 2]);
  EXPECT_EQ(wrong, 0u);

  // Every length, so that each way of ending a buffer is taken; nothing past the end is written.
  for (size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    // Scatters the starting points over the buffer. The remainder stays below size - 64 and n is
    // at most 40, so at + n never passes the end; n = 17 starts at 17000051 - 16777152 = 222899.
    const size_t at = 1000003 * n % (luma.size() - 64);
    std::vector<uint8_t> part(rgb.begin() + 3 * at, rgb.begin() + 3 * (at + n));
    // The 16 extra bytes are sentinels outside the span handed over, so an overrun into them
    // changes 0xAB.
    std::vector<uint8_t> out(n + 16, 0xAB);
    rgb_to_luma(part, std::span<uint8_t>(out.data(), n));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + n, luma.begin() + at));
    EXPECT_TRUE(std::all_of(out.begin() + n, out.end(), [](uint8_t v) { return v == 0xAB; }));
  }
}

TEST(Luma, ConvertsABufferPixelByPixel) {
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 7, 7, 7};
  std::vector<uint8_t> luma(4);
  rgb_to_luma(rgb, luma);
  EXPECT_EQ(luma, (std::vector<uint8_t>{54, 182, 18, 7}));
}

}  // namespace
}  // namespace pictrail::engine
