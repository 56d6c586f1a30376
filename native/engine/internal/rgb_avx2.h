// Eight packed RGB pixels as three vectors of floats, for the AVX2 kernels (callers are compiled with
// target("avx2") and check internal::use_avx2() first).
#pragma once

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

namespace pictrail::engine::internal {

struct RgbFloats8 {
  __m256 red, green, blue;
};

// Reads 28 bytes from p for the 24 of its eight pixels: callers keep p + 28 inside their buffer.
__attribute__((target("avx2"))) inline RgbFloats8 load_rgb8_as_floats(const uint8_t* p) {
  // Within each 128-bit half: the red, green or blue bytes of its four pixels, widened to 32 bits.
  const __m256i red_bytes = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1,  //
                                             0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
  const __m256i green_bytes = _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1,  //
                                               1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
  const __m256i blue_bytes = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1,  //
                                              2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
  const __m256i pixels =
      _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12), reinterpret_cast<const __m128i*>(p));
  return {_mm256_cvtepi32_ps(_mm256_shuffle_epi8(pixels, red_bytes)),
          _mm256_cvtepi32_ps(_mm256_shuffle_epi8(pixels, green_bytes)),
          _mm256_cvtepi32_ps(_mm256_shuffle_epi8(pixels, blue_bytes))};
}

}  // namespace pictrail::engine::internal

#endif
