#include "engine/luma.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "engine/internal/rgb_avx2.h"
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

// Eight pixels per step. The formula's divisions by 255 cancel against its scaling by 255, so
// y = 0.2126 R + 0.7152 G + 0.0722 B, without them, comes within about a ten-thousandth of the formula's
// single-precision value (their roundings differ). Both round to the same whole number unless y lies within
// a thousandth of a half: such pixels (about one colour in 550, the exact halves among them) are worked out
// again as the scalar code does. Checked against luma_of for every colour.
constexpr float k_near_half = 1.0f / 1024.0f;

__attribute__((target("avx2"))) size_t rgb_to_luma_avx2(const LumaTerms& t, const uint8_t* p, uint8_t* out, size_t n) {
  const __m256 red = _mm256_set1_ps(k_luma_red);
  const __m256 green = _mm256_set1_ps(k_luma_green);
  const __m256 blue = _mm256_set1_ps(k_luma_blue);
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 low = _mm256_set1_ps(k_near_half);
  const __m256 high = _mm256_set1_ps(1.0f - k_near_half);
  size_t i = 0;
  // A step reads 28 bytes for its 24: it runs while those stay inside the buffer.
  for (; 3 * i + 28 <= 3 * n; i += 8) {
    const uint8_t* q = p + 3 * i;
    const internal::RgbFloats8 c = internal::load_rgb8_as_floats(q);
    const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(c.red, red), _mm256_mul_ps(c.green, green)),
                                   _mm256_mul_ps(c.blue, blue));
    // Half away from zero for y >= 0: the whole part of y + 0.5. The result stays within 0..255.
    const __m256 shifted = _mm256_add_ps(y, half);
    const __m256 whole = _mm256_round_ps(shifted, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m256 fraction = _mm256_sub_ps(shifted, whole);
    const int near = _mm256_movemask_ps(
        _mm256_or_ps(_mm256_cmp_ps(fraction, low, _CMP_LT_OQ), _mm256_cmp_ps(fraction, high, _CMP_GT_OQ)));
    const __m256i v = _mm256_cvttps_epi32(whole);
    const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(words, words));
    if (near != 0) {
      for (int k = 0; k < 8; ++k) {
        if (near & (1 << k)) out[i + k] = luma_from_terms(t, q[3 * k], q[3 * k + 1], q[3 * k + 2]);
      }
    }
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
  if (internal::use_avx2()) done = rgb_to_luma_avx2(t, rgb.data(), luma.data(), luma.size());
#endif
  rgb_to_luma_scalar(t, rgb.data() + 3 * done, luma.data() + done, luma.size() - done);
}

}  // namespace pictrail::engine
