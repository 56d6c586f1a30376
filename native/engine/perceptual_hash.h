// The 64-bit perceptual fingerprint that near-duplicate grouping compares.
//
// Of an image: its 8-bit luma, resized to 16 x 16 with Lanczos3, transformed with an unnormalised 2-D DCT-II
// (rows, then columns, single precision); of the 8 x 8 lowest frequencies c[8v + u] (DC included), bit i is
// set when c[i] >= the mean of the 63 AC terms c[1] .. c[63]. Bit i is stored in byte i / 8 at bit i % 8,
// least significant bit first. A flat 16 x 16 grid is not transformed: black hashes to eight 0xFF, any other
// uniform grey to 0x01 and seven 0x00.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/image.h"
#include "engine/resample.h"

namespace pictrail::engine {

using PerceptualHash = std::array<uint8_t, 8>;

// Side of the luma grid that the transform works on, and of the kept block of coefficients.
inline constexpr int k_hash_grid = 16;
inline constexpr int k_hash_block = 8;

inline constexpr PerceptualHash k_black_hash = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr PerceptualHash k_flat_hash = {0x01, 0, 0, 0, 0, 0, 0, 0};  // a uniform grey other than black

// The transform table, made once; then hashing a 16 x 16 luma block allocates nothing.
class DctHasher {
 public:
  DctHasher();

  // `luma` holds 16 x 16 values, row by row. All equal: k_black_hash when they are 0, else k_flat_hash.
  PerceptualHash hash_block(std::span<const uint8_t, k_hash_grid * k_hash_grid> luma) const;

  // The kept 8 x 8 block of coefficients, row-major (vertical frequency, then horizontal).
  std::array<float, k_hash_block * k_hash_block> low_frequencies(
      std::span<const uint8_t, k_hash_grid * k_hash_grid> luma) const;

 private:
  // cos(pi * k * (2n + 1) / 32) for k < 8 (the only frequencies kept), n < 16.
  std::array<float, k_hash_block * k_hash_grid> cosines_;
};

// The hash of a whole image: luma (the engine's Rec. 709 conversion), Lanczos3 to 16 x 16 (skipped when
// already that size), then the transform. An empty image hashes like a black one. Keeps its resampler and
// grid from call to call; used by one thread at a time.
class PerceptualHasher {
 public:
  PerceptualHasher() = default;
  PerceptualHasher(const PerceptualHasher&) = delete;
  PerceptualHasher& operator=(const PerceptualHasher&) = delete;

  PerceptualHash hash(const Image& image);

 private:
  DctHasher dct_;
  Resampler resampler_;
  Image luma_;
  Image grid_;
};

// Bit i set when coefficient i is at least the mean of coefficients 1 to 63 (summed in that order, single
// precision, divided by 63): the DC term c[0] has a bit but no part in the mean.
PerceptualHash pack_hash_bits(std::span<const float, k_hash_block * k_hash_block> coefficients);

}  // namespace pictrail::engine
