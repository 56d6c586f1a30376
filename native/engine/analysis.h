// Per-photo image analysis: sharpness, clipped exposure and the perceptual hash, all measured on a working
// copy whose long edge is at most 640 pixels.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/perceptual_hash.h"

namespace pictrail::engine {

// Below this sharpness a photo is soft; its soft score is max(0, 1 - sharpness / k_soft_sharpness).
inline constexpr double k_soft_sharpness = 22.0;
// A photo is clipped when at least this share of its pixels is dark (luma 0..5) or bright (250..255).
inline constexpr double k_clipped_share = 0.35;

struct ImageAnalysis {
  double sharpness = 0.0;                // Laplacian variance of the working copy's luma
  std::optional<double> soft_score;      // when the copy is not empty and sharpness < 22
  std::optional<double> clip_share;      // when the larger of the dark and bright shares is >= 0.35
  PerceptualHash hash{};
  uint32_t analysed_width = 0;           // size of the working copy, pixels
  uint32_t analysed_height = 0;
};

}  // namespace pictrail::engine
