#include "engine/luma.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "engine/internal/vector_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pictrail::engine {
namespace {

// Each channel's weighted term depends on its own byte only, so the three products are looked up; the sum,
// the scaling and the rounding stay per pixel, in the same single-precision steps as the formula.
struct LumaTerms {
  std::array<float, 256> red, green, blue;
  LumaTerms() {
    for (int v = 0; v < 256; ++v) {
      const float unit = static_cast<float>(v) / 255.0f;
      red[v] = k_luma_red * unit;
      green[v] = k_luma_green * unit;
      blue[v] = k_luma_blue * unit;
    }
  }
};

const LumaTerms& terms() {
  static const LumaTerms table;
  return table;
}

inline uint8_t luma_from_terms(const LumaTerms& t, uint8_t r, uint8_t g, uint8_t b) {
  const float y = 255.0f * (t.red[r] + t.green[g] + t.blue[b]);
  // Round half away from zero without a library call: y lies in 0..255 (a hair above at most), so the
  // truncation and the fraction are exact.
  if (!(y > 0.0f)) return 0;
  if (y >= 255.0f) return 255;
  const int whole = static_cast<int>(y);
  const float fraction = y - static_cast<float>(whole);
  return static_cast<uint8_t>(whole + (fraction >= 0.5f ? 1 : 0));
}

void rgb_to_luma_scalar(const LumaTerms& t, const uint8_t* p, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i, p += 3) out[i] = luma_from_terms(t, p[0], p[1], p[2]);
}

#if defined(__x86_64__)

// Eight pixels per step, with the same single-precision operations in the same order as the table and the
// scalar code, so that every result is the same to the bit: each term is weight x (byte / 255) (a true
// division, as the table makes it), the terms are summed (red + green) + blue, scaled by 255 and rounded
// half away from zero.
__attribute__((target("avx2"))) inline __m256 weighted_term(__m256i bytes, float weight) {
  __m256 term = _mm256_mul_ps(_mm256_set1_ps(weight), _mm256_div_ps(_mm256_cvtepi32_ps(bytes), _mm256_set1_ps(255.0f)));
  // The product must be rounded before it is added: keep a compiler allowed to fuse multiply-adds (a build
  // for a newer processor) from merging it into the sum below.
  asm("" : "+x"(term));
  return term;
}

__attribute__((target("avx2"))) size_t rgb_to_luma_avx2(const uint8_t* p, uint8_t* out, size_t n) {
  // Within each 128-bit half: the red, green or blue bytes of its four pixels, widened to 32 bits.
  const __m256i red_bytes = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,  //
                                             0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m256i green_bytes = _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1,  //
                                               1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
  const __m256i blue_bytes = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,  //
                                              2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m256 scale = _mm256_set1_ps(255.0f);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  // A step reads 28 bytes for its 24: it runs while those stay inside the buffer.
  for (; 3 * i + 28 <= 3 * n; i += 8) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3 * i + 12));
    const __m256i pixels = _mm256_set_m128i(hi, lo);
    const __m256 r = weighted_term(_mm256_shuffle_epi8(pixels, red_bytes), k_luma_red);
    const __m256 g = weighted_term(_mm256_shuffle_epi8(pixels, green_bytes), k_luma_green);
    const __m256 b = weighted_term(_mm256_shuffle_epi8(pixels, blue_bytes), k_luma_blue);
    const __m256 y = _mm256_mul_ps(scale, _mm256_add_ps(_mm256_add_ps(r, g), b));
    // y is never negative: the truncation and the exact fraction decide the rounding, and a result of 256
    // (y a hair above 255) saturates to 255 in the packs below.
    const __m256i whole = _mm256_cvttps_epi32(y);
    const __m256 fraction = _mm256_sub_ps(y, _mm256_cvtepi32_ps(whole));
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(fraction, half, _CMP_GE_OQ));
    const __m256i v = _mm256_max_epi32(_mm256_add_epi32(whole, _mm256_and_si256(up, one)), zero);
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
  }
  return i;
}

#endif

}  // namespace

uint8_t luma_of(uint8_t r, uint8_t g, uint8_t b) { return luma_from_terms(terms(), r, g, b); }

void rgb_to_luma(std::span<const uint8_t> rgb, std::span<uint8_t> luma) {
  assert(rgb.size() >= luma.size() * 3);
  const LumaTerms& t = terms();
  size_t done = 0;
#if defined(__x86_64__)
  if (internal::use_avx2()) done = rgb_to_luma_avx2(rgb.data(), luma.data(), luma.size());
#endif
  rgb_to_luma_scalar(t, rgb.data() + 3 * done, luma.data() + done, luma.size() - done);
}

}  // namespace pictrail::engine
