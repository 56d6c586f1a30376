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
        const float y = 255.0f * (k_luma_red * (static_cast<float>(r) / 255.0f) +
                                  k_luma_green * (static_cast<float>(g) / 255.0f) +
                                  k_luma_blue * (static_cast<float>(b) / 255.0f));
        const auto expected = static_cast<uint8_t>(std::clamp(std::round(y), 0.0f, 255.0f));
        wrong += luma_of(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)) != expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(Luma, ConvertsABufferPixelByPixel) {
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 7, 7, 7};
  std::vector<uint8_t> luma(4);
  rgb_to_luma(rgb, luma);
  EXPECT_EQ(luma, (std::vector<uint8_t>{54, 182, 18, 7}));
}

}  // namespace
}  // namespace pictrail::engine
