// The resampler's fixed-point arithmetic and weight tables, shared by its plain kernels (resample.cpp)
// and its AVX2 ones (resample_avx2.cpp), which compute exactly the same integer sums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/resample.h"

namespace pictrail::engine::internal {

// Weights are 16-bit integers with this many fraction bits. Normalised weights stay below 2 in magnitude,
// and a sum of up to thousands of 8-bit products fits a 32-bit accumulator with room to spare.
constexpr int k_fraction_bits = 14;
constexpr int32_t k_one = 1 << k_fraction_bits;

// Between the two passes a row is kept as 16-bit integers with this many fraction bits: the overshoot of
// the Lanczos lobes beyond 0..255 survives to the second pass, and nothing is rounded to whole levels in
// between.
constexpr int k_between_bits = 6;
constexpr int k_vertical_shift = k_fraction_bits - k_between_bits;
constexpr int k_horizontal_shift = k_fraction_bits + k_between_bits;

// For each output position: the first source position it reads and its weights, one row of `stride`
// weights per output (unused tail weights are zero and never read).
struct WeightTable {
  uint32_t source_size = 0;
  uint32_t target_size = 0;
  Filter filter = Filter::box;
  uint32_t stride = 0;
  uint32_t max_count = 0;  // the most taps of any output
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<int16_t> weights;
  // For the RGB vector kernel, made on first use: the weights laid out as that kernel multiplies them.
  uint32_t tap_pairs = 0;  // ceil(max_count / 2)
  std::vector<int32_t> rgb_weights;
  std::vector<uint32_t> rgb_first;  // 3 x first: where each output's samples start
};

#if defined(__x86_64__)
// One row between the passes from n source rows (vertical pass), `len` samples; the rows listed in `ahead`
// are fetched into the cache meanwhile. Makes whole groups of 32 samples and returns how many it made: the
// caller makes the rest with the plain kernel. Callers check use_avx2() first.
size_t vertical_row_avx2(const uint8_t* const* rows, const int16_t* w, uint32_t n, size_t len, int16_t* out,
                         const uint8_t* const* ahead, uint32_t ahead_count);

// One RGB output row from a row between the passes (horizontal pass). Needs table.rgb_weights (made by the
// caller) and reads up to row_padding() samples past the row's end. Callers check use_avx2() first.
void horizontal_row_rgb_avx2(const int16_t* in, const WeightTable& table, uint8_t* out);
#endif

}  // namespace pictrail::engine::internal
