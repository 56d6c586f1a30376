/*
 * Turns one picture into its measurements: it is brought to RGB, shrunk when its long edge exceeds
 * the limit, and reduced to one luma plane, from which sharpness, clipping and hash are all taken.
 * Clipped pixels are counted by AVX2 code where that is in use, and a plain loop counts whatever
 * remains. The shrunk copy and the luma plane belong to the Analyzer and are overwritten by later
 * calls, so calls sharing one must not overlap.
 */
#include "engine/analysis.h"

#include <algorithm>

#include "engine/internal/vector_kernels.h"
#include "engine/luma.h"
#include "engine/sharpness.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pictrail::engine {
namespace {

struct ClipCounts {
  size_t dark = 0;    // luma below k_dark_below
  size_t bright = 0;  // luma of k_bright_from or more
};

void count_clipped_scalar(const uint8_t* luma, size_t begin, size_t n, ClipCounts& counts) {
  for (size_t i = begin; i < n; ++i) {
    counts.dark += luma[i] < k_dark_below;
    counts.bright += luma[i] >= k_bright_from;
  }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline size_t byte_total(__m256i bytes) {
  // Summing absolute differences from zero adds each group of eight bytes into its own 64-bit
  // lane, so the sums cannot overflow.
  const __m256i sums = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
  return static_cast<size_t>(_mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) +
                             _mm256_extract_epi64(sums, 2) + _mm256_extract_epi64(sums, 3));
}

// 32 values per step, counted in bytes for up to 255 steps, then added up.
__attribute__((target("avx2"))) size_t count_clipped_avx2(const uint8_t* luma, size_t n, ClipCounts& counts) {
  // k_dark_below must be at least 1: from 0 this byte would wrap to 255 and every pixel would
  // count as dark.
  const __m256i darkest_dark = _mm256_set1_epi8(static_cast<char>(k_dark_below - 1));
  const __m256i first_bright = _mm256_set1_epi8(static_cast<char>(k_bright_from));
  const __m256i zero = _mm256_setzero_si256();
  size_t i = 0;
  while (i + 32 <= n) {
    __m256i dark = zero;
    __m256i bright = zero;
    // A byte counter gains at most 1 per step, so 255 steps can just fill it; a 256th could wrap
    // it to 0.
    for (int step = 0; step < 255 && i + 32 <= n; ++step, i += 32) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(luma + i));
      // v <= 5 where min(v, 5) == v; v >= 250 where max(v, 250) == v. Each match is -1: subtracting counts it.
      dark = _mm256_sub_epi8(dark, _mm256_cmpeq_epi8(_mm256_min_epu8(v, darkest_dark), v));
      bright = _mm256_sub_epi8(bright, _mm256_cmpeq_epi8(_mm256_max_epu8(v, first_bright), v));
    }
    counts.dark += byte_total(dark);
    counts.bright += byte_total(bright);
  }
  // A multiple of 32: for 100 values it is 96, and the caller counts the last 4 one by one.
  return i;
}
#endif

ClipCounts count_clipped(const std::vector<uint8_t, UninitialisedAllocator<uint8_t>>& luma) {
  ClipCounts counts;
  size_t done = 0;
#if defined(__x86_64__)
  if (internal::use_avx2()) done = count_clipped_avx2(luma.data(), luma.size(), counts);
#endif
  count_clipped_scalar(luma.data(), done, luma.size(), counts);
  return counts;
}

}  // namespace

ImageAnalysis analyze_image(Analyzer& analyzer, const Image& given) {
  Image converted;
  if (given.layout != PixelLayout::rgb8) converted = to_rgb8(given);
  // Refers to the caller's picture when that is RGB already, so no pixels are copied.
  const Image& rgb = given.layout == PixelLayout::rgb8 ? given : converted;

  // Every measure below costs in proportion to the pixels: a copy of at most 640 a side bounds them.
  const Image* working = &rgb;
  if (std::max(rgb.width, rgb.height) > k_analysis_long_edge) {
    const Size size = fit_long_edge(rgb.width, rgb.height, k_analysis_long_edge);
    analyzer.working_.width = size.width;
    analyzer.working_.height = size.height;
    analyzer.working_.layout = PixelLayout::rgb8;
    // Should the resampler refuse, the unscaled picture is measured instead: slower, never wrong.
    if (analyzer.resampler_.resample(rgb, analyzer.working_, Filter::box).ok()) working = &analyzer.working_;
  }

  Image& luma = analyzer.luma_;
  luma.width = working->width;
  luma.height = working->height;
  luma.layout = PixelLayout::gray8;
  luma.pixels.resize(size_t{luma.width} * luma.height);
  rgb_to_luma(working->pixels, luma.pixels);

  ImageAnalysis result;
  result.sharpness = laplacian_variance(luma);
  // An empty picture has sharpness 0 too and would otherwise score 1.0. A sharpness of 11 scores
  // 0.5.
  if (!luma.empty() && result.sharpness < k_soft_sharpness) {
    result.soft_score = std::max(0.0, 1.0 - result.sharpness / k_soft_sharpness);
  }

  const size_t n = luma.pixels.size();
  if (n > 0) {
    const ClipCounts clipped = count_clipped(luma.pixels);
    // The larger share, not the sum: a half black, half white picture gives 0.5.
    const double share = std::max(static_cast<double>(clipped.bright) / static_cast<double>(n),
                                  static_cast<double>(clipped.dark) / static_cast<double>(n));
    if (share >= k_clipped_share) result.clip_share = share;
  }

  result.hash = analyzer.hasher_.hash(luma);
  result.analysed_width = working->width;
  result.analysed_height = working->height;
  return result;
}

}  // namespace pictrail::engine
