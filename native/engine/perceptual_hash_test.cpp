#include "engine/perceptual_hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

namespace pictrail::engine {
namespace {

using Block = std::array<uint8_t, k_hash_grid * k_hash_grid>;

Block filled(uint8_t v) {
  Block b;
  b.fill(v);
  return b;
}

TEST(DctHasher, BlackAndUniformBlocks) {
  const DctHasher hasher;
  // Fixed hashes, whatever rounding makes of their AC terms.
  EXPECT_EQ(hasher.hash_block(filled(0)), (PerceptualHash{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  for (int grey : {1, 5, 77, 128, 200, 250, 255}) {
    SCOPED_TRACE(grey);
    EXPECT_EQ(hasher.hash_block(filled(static_cast<uint8_t>(grey))), (PerceptualHash{0x01, 0, 0, 0, 0, 0, 0, 0}));
  }
}

TEST(DctHasher, CoefficientsAreTheUnnormalisedTransform) {
  // A block that varies across both axes, compared with the textbook double sum.
  Block block;
  for (int y = 0; y < k_hash_grid; ++y) {
    for (int x = 0; x < k_hash_grid; ++x) block[y * k_hash_grid + x] = static_cast<uint8_t>((x * 13 + y * y * 3) % 256);
  }
  const auto c = DctHasher().low_frequencies(block);
  for (int v = 0; v < k_hash_block; ++v) {
    for (int u = 0; u < k_hash_block; ++u) {
      double expected = 0.0;
      for (int y = 0; y < k_hash_grid; ++y) {
        for (int x = 0; x < k_hash_grid; ++x) {
          expected += block[y * k_hash_grid + x] * std::cos(std::numbers::pi * u * (2 * x + 1) / 32.0) *
                      std::cos(std::numbers::pi * v * (2 * y + 1) / 32.0);
        }
      }
      SCOPED_TRACE("v " + std::to_string(v) + " u " + std::to_string(u));
      EXPECT_NEAR(c[v * k_hash_block + u], expected, 0.05);
    }
  }
}

TEST(DctHasher, HorizontalFrequenciesComeFirstInARow) {
  // Columns alternate between two values: all energy lies at vertical frequency 0, in the horizontal ones.
  Block block;
  for (int i = 0; i < k_hash_grid * k_hash_grid; ++i) block[i] = (i % k_hash_grid) < 8 ? 200 : 0;
  const auto c = DctHasher().low_frequencies(block);
  EXPECT_GT(std::abs(c[1]), 1000.0f);               // v = 0, u = 1
  EXPECT_LT(std::abs(c[1 * k_hash_block]), 0.01f);  // v = 1, u = 0
}

TEST(PackHashBits, LeastSignificantBitFirst) {
  std::array<float, 64> c{};
  for (int i = 0; i < 64; ++i) c[i] = static_cast<float>(i);  // mean 31.5: bits 32..63 set
  EXPECT_EQ(pack_hash_bits(c), (PerceptualHash{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  c.fill(-1.0f);
  c[9] = 100.0f;  // byte 1, bit 1
  EXPECT_EQ(pack_hash_bits(c), (PerceptualHash{0, 0x02, 0, 0, 0, 0, 0, 0}));
  c[9] = -1.0f;  // all equal to the mean
  EXPECT_EQ(pack_hash_bits(c), (PerceptualHash{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(PackHashBits, TheDcTermHasNoPartInTheMean) {
  // AC terms -31 .. 31 (mean 0) under a large DC term: counted in the mean, it would lift it to 156.25 and
  // leave only its own bit set.
  std::array<float, 64> c{};
  c[0] = 10000.0f;
  for (int i = 1; i < 64; ++i) c[i] = static_cast<float>(i - 32);
  EXPECT_EQ(pack_hash_bits(c), (PerceptualHash{0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  c[0] = -10000.0f;  // below the mean: its bit is clear, the others are as before
  EXPECT_EQ(pack_hash_bits(c), (PerceptualHash{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace pictrail::engine
