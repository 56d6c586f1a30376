#include "engine/internal/resample_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

namespace pictrail::engine::internal {
namespace {

// 32 samples at a time, two source rows per step: the bytes of both rows are interleaved and widened to
// 16-bit pairs, which one multiply-add combines with the pair of weights.
__attribute__((target("avx2"))) size_t vertical_row_any_avx2(const uint8_t* const* rows, const int16_t* w, uint32_t n,
                                                             size_t len, int16_t* out) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i round = _mm256_set1_epi32(1 << (k_vertical_shift - 1));
  size_t i = 0;
  for (; i + 32 <= len; i += 32) {
    __m256i acc0 = round, acc1 = round, acc2 = round, acc3 = round;
    uint32_t k = 0;
    for (; k + 1 < n; k += 2) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + i));
      const __m256i pair =
          _mm256_set1_epi32(static_cast<int32_t>((uint32_t(uint16_t(w[k + 1])) << 16) | uint16_t(w[k])));
      const __m256i lo = _mm256_unpacklo_epi8(a, b);
      const __m256i hi = _mm256_unpackhi_epi8(a, b);
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), pair));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), pair));
      acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), pair));
      acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), pair));
    }
    if (k < n) {  // an odd last row, paired with a zero weight
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + i));
      const __m256i single = _mm256_set1_epi32(uint16_t(w[k]));
      const __m256i lo = _mm256_unpacklo_epi8(a, zero);
      const __m256i hi = _mm256_unpackhi_epi8(a, zero);
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi16(lo, zero), single));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi16(lo, zero), single));
      acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi16(hi, zero), single));
      acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi16(hi, zero), single));
    }
    acc0 = _mm256_srai_epi32(acc0, k_vertical_shift);
    acc1 = _mm256_srai_epi32(acc1, k_vertical_shift);
    acc2 = _mm256_srai_epi32(acc2, k_vertical_shift);
    acc3 = _mm256_srai_epi32(acc3, k_vertical_shift);
    // The unpacks worked within 128-bit lanes, and so do the packs: samples 0-7 | 16-23 and 8-15 | 24-31.
    const __m256i first = _mm256_packs_epi32(acc0, acc1);
    const __m256i second = _mm256_packs_epi32(acc2, acc3);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16), _mm256_permute2x128_si256(first, second, 0x31));
  }
  return i;
}

// The same for a known number of rows: the row pointers and the weight pairs stay in registers.
template <uint32_t N>
__attribute__((target("avx2"))) size_t vertical_rows_avx2(const uint8_t* const* rows, const int16_t* w, size_t len,
                                                          int16_t* out, const uint8_t* const* ahead,
                                                          uint32_t ahead_count) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i round = _mm256_set1_epi32(1 << (k_vertical_shift - 1));
  constexpr uint32_t pairs = (N + 1) / 2;  // an odd last row is paired with itself under a zero weight
  const uint8_t* first[pairs];
  const uint8_t* second[pairs];
  __m256i weights[pairs];
  for (uint32_t p = 0; p < pairs; ++p) {
    const uint32_t k = 2 * p;
    const bool single = k + 1 == N;
    first[p] = rows[k];
    second[p] = single ? rows[k] : rows[k + 1];
    const uint16_t w1 = single ? 0 : uint16_t(w[k + 1]);
    weights[p] = _mm256_set1_epi32(static_cast<int32_t>((uint32_t(w1) << 16) | uint16_t(w[k])));
  }
  size_t i = 0;
  for (; i + 32 <= len; i += 32) {
    // The rows that the next output row adds, fetched while this one is made: a cache line per step.
    if (i % 64 == 0) {
      for (uint32_t a = 0; a < ahead_count; ++a) _mm_prefetch(reinterpret_cast<const char*>(ahead[a] + i), _MM_HINT_T0);
    }
    __m256i acc0 = round, acc1 = round, acc2 = round, acc3 = round;
    for (uint32_t p = 0; p < pairs; ++p) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first[p] + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second[p] + i));
      const __m256i lo = _mm256_unpacklo_epi8(a, b);
      const __m256i hi = _mm256_unpackhi_epi8(a, b);
      acc0 = _mm256_add_epi32(acc0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), weights[p]));
      acc1 = _mm256_add_epi32(acc1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), weights[p]));
      acc2 = _mm256_add_epi32(acc2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), weights[p]));
      acc3 = _mm256_add_epi32(acc3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), weights[p]));
    }
    acc0 = _mm256_srai_epi32(acc0, k_vertical_shift);
    acc1 = _mm256_srai_epi32(acc1, k_vertical_shift);
    acc2 = _mm256_srai_epi32(acc2, k_vertical_shift);
    acc3 = _mm256_srai_epi32(acc3, k_vertical_shift);
    const __m256i first_half = _mm256_packs_epi32(acc0, acc1);
    const __m256i second_half = _mm256_packs_epi32(acc2, acc3);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute2x128_si256(first_half, second_half, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16),
                        _mm256_permute2x128_si256(first_half, second_half, 0x31));
  }
  return i;
}

// RGB, two outputs at a time, two taps per step. Each 128-bit half takes two pixels of one output, shuffled
// into (R0 R1 G0 G1 B0 B1 0 0), so that one multiply-add applies a pair of weights to each channel: the low
// half works for output x, the high half for x + 1. The sums come out as (R G B 0 of x | R G B 0 of x + 1).
// The weights come four pairs of taps to a vector (see build_rgb_weights); pair K of the four is spread over
// its half (its fourth copy meets the zeros of the shuffled pixels).
template <int K>
__attribute__((target("avx2"))) inline __m256i rgb_tap_pair_avx2(__m256i acc, const int16_t* s0, const int16_t* s1,
                                                                 __m256i four) {
  const __m256i order = _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1,  //
                                         0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
  const __m256i taps =
      _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s1 + 6 * K), reinterpret_cast<const __m128i*>(s0 + 6 * K));
  return _mm256_add_epi32(acc,
                          _mm256_madd_epi16(_mm256_shuffle_epi8(taps, order), _mm256_shuffle_epi32(four, K * 0x55)));
}

template <int TapPairs>
__attribute__((target("avx2"))) inline __m256i rgb_pair_avx2(const int16_t* s0, const int16_t* s1, const int32_t* w,
                                                             uint32_t tap_pairs) {
  if constexpr (TapPairs > 0) tap_pairs = TapPairs;
  __m256i acc = _mm256_setzero_si256();
  for (uint32_t j = 0; j < tap_pairs; j += 4, s0 += 24, s1 += 24, w += 8) {
    const __m256i four = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
    acc = rgb_tap_pair_avx2<0>(acc, s0, s1, four);
    if (j + 1 < tap_pairs) acc = rgb_tap_pair_avx2<1>(acc, s0, s1, four);
    if (j + 2 < tap_pairs) acc = rgb_tap_pair_avx2<2>(acc, s0, s1, four);
    if (j + 3 < tap_pairs) acc = rgb_tap_pair_avx2<3>(acc, s0, s1, four);
  }
  return acc;
}

// Outputs x and x + 1 from their first samples s0 and s1, rounded and shifted to whole levels.
template <int TapPairs>
__attribute__((target("avx2"))) inline __m256i rgb_pair_rounded_avx2(const int16_t* s0, const int16_t* s1,
                                                                     const int32_t* w, uint32_t tap_pairs) {
  const __m256i sums = rgb_pair_avx2<TapPairs>(s0, s1, w, tap_pairs);
  return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(1 << (k_horizontal_shift - 1))),
                           k_horizontal_shift);
}

// Eight outputs per step: four pairs, rounded, packed to bytes together and stored as 24 bytes (in a 32-byte
// store whose last 8 bytes the next outputs overwrite); the last few outputs of the row one pair at a time.
template <int TapPairs>
__attribute__((target("avx2"))) void horizontal_row_rgb_taps_avx2(const int16_t* in, const WeightTable& table,
                                                                  uint8_t* out) {
  // After the packs the dwords (R G B 0 of one output) are x0 x2 x4 x6 | x1 x3 x5 x7.
  const __m256i in_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i squeeze = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  const uint32_t n = table.target_size;
  const uint32_t tap_pairs = table.tap_pairs;
  const uint32_t* first = table.rgb_first.data();
  const int32_t* w = table.rgb_weights.data();
  const size_t pair_weights = size_t{(tap_pairs + 3) / 4} * 8;
  uint32_t x = 0;
  for (; 3 * x + 32 <= 3 * n; x += 8, w += 4 * pair_weights) {
    const __m256i p01 = rgb_pair_rounded_avx2<TapPairs>(in + first[x], in + first[x + 1], w, tap_pairs);
    const __m256i p23 =
        rgb_pair_rounded_avx2<TapPairs>(in + first[x + 2], in + first[x + 3], w + pair_weights, tap_pairs);
    const __m256i p45 =
        rgb_pair_rounded_avx2<TapPairs>(in + first[x + 4], in + first[x + 5], w + 2 * pair_weights, tap_pairs);
    const __m256i p67 =
        rgb_pair_rounded_avx2<TapPairs>(in + first[x + 6], in + first[x + 7], w + 3 * pair_weights, tap_pairs);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(p01, p23), _mm256_packs_epi32(p45, p67));
    const __m256i rgb = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, in_order), squeeze);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * x), _mm256_permutevar8x32_epi32(rgb, together));
  }
  for (; x < n; x += 2, w += pair_weights) {
    // The last output of an odd count has no partner: its zero weights make nothing of its own pixels.
    const int16_t* s0 = in + first[x];
    const int16_t* s1 = x + 1 < n ? in + first[x + 1] : s0;
    alignas(32) int32_t v[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(v), rgb_pair_rounded_avx2<TapPairs>(s0, s1, w, tap_pairs));
    for (uint32_t j = 0; j < 2 && x + j < n; ++j) {
      for (int c = 0; c < 3; ++c) out[3 * (x + j) + c] = static_cast<uint8_t>(std::clamp(v[4 * j + c], 0, 255));
    }
  }
}

}  // namespace

size_t vertical_row_avx2(const uint8_t* const* rows, const int16_t* w, uint32_t n, size_t len, int16_t* out,
                         const uint8_t* const* ahead, uint32_t ahead_count) {
  switch (n) {
    case 1:
      return vertical_rows_avx2<1>(rows, w, len, out, ahead, ahead_count);
    case 2:
      return vertical_rows_avx2<2>(rows, w, len, out, ahead, ahead_count);
    case 3:
      return vertical_rows_avx2<3>(rows, w, len, out, ahead, ahead_count);
    case 4:
      return vertical_rows_avx2<4>(rows, w, len, out, ahead, ahead_count);
    case 5:
      return vertical_rows_avx2<5>(rows, w, len, out, ahead, ahead_count);
    case 6:
      return vertical_rows_avx2<6>(rows, w, len, out, ahead, ahead_count);
    default:
      return vertical_row_any_avx2(rows, w, n, len, out);
  }
}

void horizontal_row_rgb_avx2(const int16_t* in, const WeightTable& table, uint8_t* out) {
  switch (table.tap_pairs) {
    case 1:
      return horizontal_row_rgb_taps_avx2<1>(in, table, out);
    case 2:
      return horizontal_row_rgb_taps_avx2<2>(in, table, out);
    case 3:
      return horizontal_row_rgb_taps_avx2<3>(in, table, out);
    case 4:
      return horizontal_row_rgb_taps_avx2<4>(in, table, out);
    default:
      return horizontal_row_rgb_taps_avx2<0>(in, table, out);
  }
}

}  // namespace pictrail::engine::internal

#endif
