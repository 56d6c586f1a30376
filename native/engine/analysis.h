// Per-photo image analysis: sharpness, clipped exposure and the perceptual hash, all measured on a working
// copy whose long edge is at most 640 pixels (larger images are shrunk with the box filter).
#pragma once

#include <cstdint>
#include <optional>

#include "engine/image.h"
#include "engine/perceptual_hash.h"
#include "engine/resample.h"

namespace pictrail::engine {

// The long edge of the working copy, at most.
inline constexpr uint32_t k_analysis_long_edge = 640;
// Below this sharpness a photo is soft; its soft score is max(0, 1 - sharpness / k_soft_sharpness).
inline constexpr double k_soft_sharpness = 22.0;
// A photo is clipped when at least this share of its pixels is dark (luma below 6) or bright (250 or more).
inline constexpr double k_clipped_share = 0.35;
inline constexpr uint8_t k_dark_below = 6;
inline constexpr uint8_t k_bright_from = 250;

struct ImageAnalysis {
  double sharpness = 0.0;            // Laplacian variance of the working copy's luma; 0 when empty
  std::optional<double> soft_score;  // when the copy is not empty and sharpness < 22
  std::optional<double> clip_share;  // when the larger of the dark and bright shares is >= 0.35
  PerceptualHash hash{};
  uint32_t analysed_width = 0;  // size of the working copy, pixels
  uint32_t analysed_height = 0;
};

// What one worker keeps for all the photos it analyses: the resampler with its scratch buffers, the hash's
// transform table and the working images. Used by one thread at a time.
class Analyzer {
 public:
  Analyzer() = default;
  Analyzer(const Analyzer&) = delete;
  Analyzer& operator=(const Analyzer&) = delete;
  Analyzer(Analyzer&&) = delete;
  Analyzer& operator=(Analyzer&&) = delete;

 private:
  friend ImageAnalysis analyze_image(Analyzer& analyzer, const Image& image);
  Resampler resampler_;
  PerceptualHasher hasher_;
  Image working_;  // the box-filtered copy of a large image
  Image luma_;
};

// Analyses an image of any layout and size (an empty one too); never fails.
ImageAnalysis analyze_image(Analyzer& analyzer, const Image& image);

}  // namespace pictrail::engine
