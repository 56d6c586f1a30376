#include "engine/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pictrail::engine {

Size fit_long_edge(uint32_t width, uint32_t height, uint32_t long_edge) {
  const double m = std::max(width, height);
  if (m == 0) return {std::max(width, 1u), std::max(height, 1u)};
  const double s = static_cast<double>(long_edge) / m;
  auto side = [s](uint32_t v) {
    const double r = std::round(static_cast<double>(v) * s);  // halves away from zero
    const double clamped = std::clamp(r, 0.0, double{std::numeric_limits<uint32_t>::max()});
    return std::max<uint32_t>(static_cast<uint32_t>(clamped), 1);
  };
  return {side(width), side(height)};
}

namespace {

// Weights are 16-bit integers with this many fraction bits. Normalised weights stay below 2 in magnitude,
// and a sum of up to thousands of 8-bit products fits a 32-bit accumulator with room to spare.
constexpr int k_fraction_bits = 14;
constexpr int32_t k_one = 1 << k_fraction_bits;

double filter_support(Filter filter) {
  switch (filter) {
    case Filter::box:
      return 0.5;
    case Filter::triangle:
      return 1.0;
    case Filter::lanczos3:
      return 3.0;
  }
  return 1.0;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double a = x * std::numbers::pi;
  return std::sin(a) / a;
}

double filter_value(Filter filter, double x) {
  switch (filter) {
    case Filter::box:
      return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
    case Filter::triangle:
      return std::max(0.0, 1.0 - std::abs(x));
    case Filter::lanczos3:
      return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
  }
  return 0.0;
}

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

// Makes table.rgb_weights (once per table): for each pair of outputs x, x + 1 (the last one of an odd count
// paired with nothing, under zero weights) and each pair of taps 2j, 2j + 1, a vector of those two weights
// of x repeated over its low half and of x + 1 over its high half.
void build_rgb_weights(WeightTable& table) {
  if (!table.rgb_weights.empty()) return;
  table.tap_pairs = (table.max_count + 1) / 2;
  const uint32_t pairs = (table.target_size + 1) / 2;
  table.rgb_weights.assign(size_t{pairs} * table.tap_pairs * 8, 0);
  table.rgb_first.resize(table.target_size);
  for (uint32_t x = 0; x < table.target_size; ++x) {
    table.rgb_first[x] = 3 * table.first[x];
    const int16_t* w = &table.weights[size_t{x} * table.stride];
    int32_t* out = &table.rgb_weights[size_t{x / 2} * table.tap_pairs * 8] + (x % 2) * 4;
    for (uint32_t j = 0; j < table.tap_pairs; ++j) {
      const uint32_t k = 2 * j;
      const uint16_t w0 = k < table.count[x] ? uint16_t(w[k]) : 0;
      const uint16_t w1 = k + 1 < table.count[x] ? uint16_t(w[k + 1]) : 0;
      for (int i = 0; i < 4; ++i) out[8 * j + i] = static_cast<int32_t>((uint32_t(w1) << 16) | w0);
    }
  }
}

void build_weights(WeightTable& table, uint32_t source_size, uint32_t target_size, Filter filter) {
  table.source_size = source_size;
  table.target_size = target_size;
  table.filter = filter;
  const double scale = static_cast<double>(source_size) / target_size;
  const double filter_scale = std::max(scale, 1.0);  // widen the filter when shrinking
  const double support = filter_support(filter) * filter_scale;
  // Room for every tap, rounded up to a multiple of 4 so that the vector kernels can read whole groups
  // (the weights past `count` are zero).
  table.stride = (static_cast<uint32_t>(std::ceil(support) * 2 + 2) + 3) / 4 * 4;
  table.first.assign(target_size, 0);
  table.count.assign(target_size, 0);
  table.weights.assign(size_t{target_size} * table.stride, 0);
  table.max_count = 0;
  table.tap_pairs = 0;
  table.rgb_weights.clear();
  table.rgb_first.clear();

  std::vector<double> w(table.stride);
  for (uint32_t i = 0; i < target_size; ++i) {
    const double centre = (i + 0.5) * scale;
    int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - support)));
    int64_t hi = std::min<int64_t>(source_size, static_cast<int64_t>(std::ceil(centre + support)));
    if (hi - lo > table.stride) hi = lo + table.stride;  // cannot happen; keeps the table in bounds
    double sum = 0;
    for (int64_t j = lo; j < hi; ++j) {
      w[j - lo] = filter_value(filter, (j + 0.5 - centre) / filter_scale);
      sum += w[j - lo];
    }
    // Drop zero weights at both ends: they would only cost reads.
    int64_t a = lo;
    int64_t b = hi;
    while (a < b && w[a - lo] == 0.0) ++a;
    while (b > a && w[b - 1 - lo] == 0.0) --b;
    int16_t* q = &table.weights[size_t{i} * table.stride];
    if (a == b || sum == 0.0) {
      // No source centre under the filter (not reachable with these filters): take the nearest pixel.
      const auto nearest = std::clamp<int64_t>(static_cast<int64_t>(centre), 0, source_size - 1);
      table.first[i] = static_cast<uint32_t>(nearest);
      table.count[i] = 1;
      q[0] = static_cast<int16_t>(k_one);
      continue;
    }
    table.first[i] = static_cast<uint32_t>(a);
    table.count[i] = static_cast<uint32_t>(b - a);
    // Quantise, then give the rounding remainder to the largest weight so that the integer weights sum to
    // exactly one: a uniform picture must come out unchanged.
    int32_t total = 0;
    int64_t largest = a;
    for (int64_t j = a; j < b; ++j) {
      const auto v = static_cast<int32_t>(std::lround(w[j - lo] / sum * k_one));
      q[j - a] = static_cast<int16_t>(v);
      total += v;
      if (std::abs(w[j - lo]) > std::abs(w[largest - lo])) largest = j;
    }
    q[largest - a] = static_cast<int16_t>(q[largest - a] + (k_one - total));
  }
  for (uint32_t c : table.count) table.max_count = std::max(table.max_count, c);
}

// Between the two passes a row is kept as 16-bit integers with this many fraction bits: the overshoot of
// the Lanczos lobes beyond 0..255 survives to the second pass, and nothing is rounded to whole levels in
// between.
constexpr int k_between_bits = 6;
constexpr int k_vertical_shift = k_fraction_bits - k_between_bits;
constexpr int k_horizontal_shift = k_fraction_bits + k_between_bits;
// The horizontal kernels read whole groups of taps, and the RGB vector kernel reads as many taps for every
// output as the widest one has: past a row's end they read at most this many samples (all under zero
// weights).
size_t row_padding(const WeightTable* horizontal) {
  return 32 + (horizontal ? 3 * size_t{std::max(horizontal->max_count, horizontal->stride)} : 0);
}

inline int16_t to_between(int32_t acc) {
  const int32_t v = (acc + (1 << (k_vertical_shift - 1))) >> k_vertical_shift;
  return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

inline uint8_t to_byte(int32_t acc) {
  const int32_t v = (acc + (1 << (k_horizontal_shift - 1))) >> k_horizontal_shift;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// ---- Scalar kernels: the definition, and what runs where the vector ones cannot.

// One row between the passes: the weighted sum of n source rows, `len` samples each.
void vertical_row_scalar(const uint8_t* const* rows, const int16_t* w, uint32_t n, size_t begin, size_t len,
                         int16_t* out) {
  for (size_t i = begin; i < len; ++i) {
    int32_t acc = 0;
    for (uint32_t k = 0; k < n; ++k) acc += w[k] * rows[k][i];
    out[i] = to_between(acc);
  }
}

template <int Channels>
void horizontal_row_scalar(const int16_t* in, const WeightTable& table, uint8_t* out) {
  for (uint32_t x = 0; x < table.target_size; ++x) {
    const int16_t* w = &table.weights[size_t{x} * table.stride];
    const int16_t* s = in + size_t{table.first[x]} * Channels;
    const uint32_t n = table.count[x];
    int32_t acc[Channels] = {};
    for (uint32_t k = 0; k < n; ++k) {
      for (int c = 0; c < Channels; ++c) acc[c] += w[k] * s[k * Channels + c];
    }
    for (int c = 0; c < Channels; ++c) out[x * Channels + c] = to_byte(acc[c]);
  }
}

#if defined(__x86_64__)

// ---- AVX2 kernels. They compute exactly the same integer sums as the scalar ones.

// 32 samples at a time, two source rows per step: the bytes of both rows are interleaved and widened to
// 16-bit pairs, which one multiply-add combines with the pair of weights.
__attribute__((target("avx2"))) size_t vertical_row_avx2(const uint8_t* const* rows, const int16_t* w, uint32_t n,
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
template <int TapPairs>
__attribute__((target("avx2"))) inline __m256i rgb_pair_avx2(const int16_t* s0, const int16_t* s1, const int32_t* w,
                                                             uint32_t tap_pairs) {
  const __m256i order = _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1,  //
                                         0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
  if constexpr (TapPairs > 0) tap_pairs = TapPairs;
  __m256i acc = _mm256_setzero_si256();
  for (uint32_t j = 0; j < tap_pairs; ++j, s0 += 6, s1 += 6, w += 8) {
    const __m256i taps =
        _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s1), reinterpret_cast<const __m128i*>(s0));
    acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(taps, order),
                                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w))));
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
__attribute__((target("avx2"))) void horizontal_row_rgb_avx2(const int16_t* in, const WeightTable& table,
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
  const size_t pair_weights = size_t{tap_pairs} * 8;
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

#endif

using internal::use_avx2;

void vertical_row(const uint8_t* const* rows, const int16_t* w, uint32_t n, size_t len, int16_t* out,
                  const uint8_t* const* ahead, uint32_t ahead_count) {
  size_t done = 0;
#if defined(__x86_64__)
  if (use_avx2()) {
    switch (n) {
      case 1:
        done = vertical_rows_avx2<1>(rows, w, len, out, ahead, ahead_count);
        break;
      case 2:
        done = vertical_rows_avx2<2>(rows, w, len, out, ahead, ahead_count);
        break;
      case 3:
        done = vertical_rows_avx2<3>(rows, w, len, out, ahead, ahead_count);
        break;
      case 4:
        done = vertical_rows_avx2<4>(rows, w, len, out, ahead, ahead_count);
        break;
      case 5:
        done = vertical_rows_avx2<5>(rows, w, len, out, ahead, ahead_count);
        break;
      case 6:
        done = vertical_rows_avx2<6>(rows, w, len, out, ahead, ahead_count);
        break;
      default:
        done = vertical_row_avx2(rows, w, n, len, out);
        break;
    }
  }
#endif
  vertical_row_scalar(rows, w, n, done, len, out);
}

void horizontal_row(uint32_t channels, const int16_t* in, const WeightTable& table, uint8_t* out) {
  if (channels == 1) return horizontal_row_scalar<1>(in, table, out);
#if defined(__x86_64__)
  if (use_avx2() && !table.rgb_weights.empty()) {
    switch (table.tap_pairs) {
      case 1:
        return horizontal_row_rgb_avx2<1>(in, table, out);
      case 2:
        return horizontal_row_rgb_avx2<2>(in, table, out);
      case 3:
        return horizontal_row_rgb_avx2<3>(in, table, out);
      case 4:
        return horizontal_row_rgb_avx2<4>(in, table, out);
      default:
        return horizontal_row_rgb_avx2<0>(in, table, out);
    }
  }
#endif
  horizontal_row_scalar<3>(in, table, out);
}

}  // namespace

struct Resampler::Scratch {
  // A shoot's photos come in a few sizes, each in landscape and portrait: enough tables for a handful of
  // them, in both directions.
  static constexpr size_t k_kept = 16;

  Scratch() { tables.reserve(k_kept); }

  // The most recently used weight tables, reused while the sizes repeat; the least recently used one makes
  // room for a new one. The reference stays valid until the next call adds a table.
  WeightTable& table(uint32_t source_size, uint32_t target_size, Filter filter) {
    ++uses;
    for (size_t i = 0; i < tables.size(); ++i) {
      WeightTable& t = tables[i];
      if (t.source_size == source_size && t.target_size == target_size && t.filter == filter) {
        last_use[i] = uses;
        return t;
      }
    }
    size_t slot = tables.size();
    if (slot < k_kept) {
      tables.emplace_back();
      last_use[slot] = 0;
    } else {
      slot = static_cast<size_t>(std::min_element(last_use.begin(), last_use.end()) - last_use.begin());
    }
    last_use[slot] = uses;
    build_weights(tables[slot], source_size, target_size, filter);
    return tables[slot];
  }

  std::vector<WeightTable> tables;  // never more than k_kept, so never moved
  std::array<uint64_t, k_kept> last_use{};
  uint64_t uses = 0;
  std::vector<int16_t> between;        // one row after the vertical pass
  std::vector<const uint8_t*> inputs;  // the source rows of one output row
  std::vector<const uint8_t*> ahead;   // the rows that the next output row adds, when they are at hand

  // The job in progress: output row y from source rows through `source_row`.
  struct Job {
    uint32_t channels = 0;
    uint32_t source_width = 0;
    uint32_t source_height = 0;
    Image* destination = nullptr;             // its size and layout; its pixels unless the rows go to a sink
    const RowSink* sink = nullptr;            // where each row goes, when it is not kept
    const WeightTable* vertical = nullptr;    // nullptr when the height stays
    const WeightTable* horizontal = nullptr;  // nullptr when the width stays
  } job;

  // Streaming: the source rows kept for the vertical pass, a ring indexed by row number.
  PixelBuffer ring;
  uint32_t ring_rows = 0;
  uint32_t rows_in = 0;   // source rows received
  uint32_t rows_out = 0;  // destination rows made
  bool streaming = false;

  PixelBuffer row_out;  // the row handed to a sink
  Image rows_target;    // the size and layout of a picture made row by row for a sink (no pixels)

  Status prepare(uint32_t source_width, uint32_t source_height, PixelLayout layout, Image& destination, Filter filter,
                 const RowSink* sink = nullptr) {
    if (layout != destination.layout) {
      return Error("resample: the source is " + std::string(layout_name(layout)) + " but the destination is " +
                   std::string(layout_name(destination.layout)));
    }
    if (source_width == 0 || source_height == 0) return Error("resample: the source picture is empty");
    if (destination.empty()) return Error("resample: the destination picture is empty");
    if (uint64_t{destination.width} * destination.height > k_max_image_pixels) {
      return Error("resample: the destination picture is larger than the limit");
    }
    if (sink) {
      row_out.resize(destination.stride());
    } else {
      destination.pixels.resize(destination.stride() * destination.height);
    }
    job = {};
    job.sink = sink;
    job.channels = bytes_per_pixel(layout);
    job.source_width = source_width;
    job.source_height = source_height;
    job.destination = &destination;
    // Take both tables before keeping pointers: adding a table may move the others.
    if (source_height != destination.height) table(source_height, destination.height, filter);
    if (source_width != destination.width) table(source_width, destination.width, filter);
    if (source_height != destination.height) job.vertical = &table(source_height, destination.height, filter);
    if (source_width != destination.width) {
      WeightTable& horizontal = table(source_width, destination.width, filter);
      if (job.channels == 3) build_rgb_weights(horizontal);
      job.horizontal = &horizontal;
    }
    // The padding is read by the vector kernels, always with zero weights; keep it initialised.
    between.assign(size_t{source_width} * job.channels + row_padding(job.horizontal), 0);
    return {};
  }

  // Makes destination row y from the source rows that `source_row` gives.
  // `whole_source`: every source row is at hand (not streaming), so the next rows may be fetched early.
  template <class SourceRow>
  void make_row(uint32_t y, const SourceRow& source_row, bool whole_source) {
    const size_t samples = size_t{job.source_width} * job.channels;
    uint8_t* out = job.sink ? row_out.data() : job.destination->row(y);
    if (!job.vertical && !job.horizontal) {
      std::memcpy(out, source_row(y), samples);
      if (job.sink) (*job.sink)(y, out);
      return;
    }
    if (job.vertical) {
      const uint32_t first = job.vertical->first[y];
      const uint32_t n = job.vertical->count[y];
      inputs.resize(n);
      for (uint32_t k = 0; k < n; ++k) inputs[k] = source_row(first + k);
      ahead.clear();
      if (whole_source && y + 1 < job.destination->height) {
        const uint32_t next_end = job.vertical->first[y + 1] + job.vertical->count[y + 1];
        for (uint32_t r = std::max(first + n, job.vertical->first[y + 1]); r < next_end && ahead.size() < 8; ++r) {
          ahead.push_back(source_row(r));
        }
      }
      vertical_row(inputs.data(), &job.vertical->weights[size_t{y} * job.vertical->stride], n, samples, between.data(),
                   ahead.data(), static_cast<uint32_t>(ahead.size()));
    } else {
      const uint8_t* in = source_row(y);
      for (size_t i = 0; i < samples; ++i) between[i] = static_cast<int16_t>(in[i] << k_between_bits);
    }
    if (job.horizontal) {
      horizontal_row(job.channels, between.data(), *job.horizontal, out);
    } else {
      for (size_t i = 0; i < samples; ++i) {
        const int32_t v = (between[i] + (1 << (k_between_bits - 1))) >> k_between_bits;
        out[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
    if (job.sink) (*job.sink)(y, out);
  }

  // The last source row that destination row y needs, plus one.
  uint32_t rows_needed(uint32_t y) const {
    return job.vertical ? job.vertical->first[y] + job.vertical->count[y] : y + 1;
  }
};

Resampler::Resampler() : scratch_(std::make_unique<Scratch>()) {}
Resampler::~Resampler() = default;

Status Resampler::resample(const Image& source, Image& destination, Filter filter) {
  scratch_->streaming = false;
  if (auto status = scratch_->prepare(source.width, source.height, source.layout, destination, filter); !status) {
    return status;
  }
  const auto source_row = [&source](uint32_t r) { return source.row(r); };
  for (uint32_t y = 0; y < destination.height; ++y) scratch_->make_row(y, source_row, true);
  return {};
}

Status Resampler::resample_rows(const Image& source, Size size, Filter filter, const RowSink& row_done) {
  Scratch& s = *scratch_;
  s.streaming = false;
  Image& target = s.rows_target;
  target.width = size.width;
  target.height = size.height;
  target.layout = source.layout;
  if (auto status = s.prepare(source.width, source.height, source.layout, target, filter, &row_done); !status) {
    return status;
  }
  const auto source_row = [&source](uint32_t r) { return source.row(r); };
  for (uint32_t y = 0; y < size.height; ++y) s.make_row(y, source_row, true);
  s.job = {};  // the sink is the caller's: keep no pointer to it
  return {};
}

Result<Image> Resampler::resize(const Image& source, uint32_t width, uint32_t height, Filter filter) {
  Image out;
  out.width = width;
  out.height = height;
  out.layout = source.layout;
  if (auto status = resample(source, out, filter); !status) return Error(status.error());
  return out;
}

Status Resampler::start_rows(Size source, PixelLayout layout, Image& destination, Filter filter) {
  Scratch& s = *scratch_;
  s.streaming = false;
  if (auto status = s.prepare(source.width, source.height, layout, destination, filter); !status) return status;
  uint32_t span = 1;
  if (s.job.vertical) {
    for (uint32_t c : s.job.vertical->count) span = std::max(span, c);
  }
  s.ring_rows = span + k_max_rows_at_once;
  s.ring.resize(size_t{s.ring_rows} * source.width * s.job.channels);
  s.rows_in = 0;
  s.rows_out = 0;
  s.streaming = true;
  return {};
}

uint8_t* Resampler::source_row_buffer(uint32_t y) {
  Scratch& s = *scratch_;
  return s.ring.data() + size_t{y % s.ring_rows} * s.job.source_width * s.job.channels;
}

void Resampler::source_rows_ready(uint32_t count) {
  Scratch& s = *scratch_;
  if (!s.streaming) return;
  s.rows_in = std::min(s.job.source_height, s.rows_in + count);
  const auto ring_row = [this](uint32_t r) -> const uint8_t* { return source_row_buffer(r); };
  while (s.rows_out < s.job.destination->height && s.rows_needed(s.rows_out) <= s.rows_in) {
    s.make_row(s.rows_out, ring_row, false);
    ++s.rows_out;
  }
}

Status Resampler::finish_rows() {
  Scratch& s = *scratch_;
  const bool complete = s.streaming && s.rows_out == s.job.destination->height;
  s.streaming = false;
  if (!complete) return Error("resample: the source ended early");
  return {};
}

}  // namespace pictrail::engine
