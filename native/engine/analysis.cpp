#include "engine/analysis.h"

#include <algorithm>

#include "engine/luma.h"
#include "engine/sharpness.h"

namespace pictrail::engine {

ImageAnalysis analyze_image(Analyzer& analyzer, const Image& given) {
  Image converted;
  if (given.layout != PixelLayout::rgb8) converted = to_rgb8(given);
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
  if (!luma.empty() && result.sharpness < k_soft_sharpness) {
    result.soft_score = std::max(0.0, 1.0 - result.sharpness / k_soft_sharpness);
  }

  const size_t n = luma.pixels.size();
  if (n > 0) {
    size_t dark = 0;
    size_t bright = 0;
    for (uint8_t v : luma.pixels) {
      dark += v < k_dark_below;
      bright += v >= k_bright_from;
    }
    const double share = std::max(static_cast<double>(bright) / static_cast<double>(n),
                                  static_cast<double>(dark) / static_cast<double>(n));
    if (share >= k_clipped_share) result.clip_share = share;
  }

  result.hash = analyzer.hasher_.hash(luma);
  result.analysed_width = working->width;
  result.analysed_height = working->height;
  return result;
}

}  // namespace pictrail::engine
