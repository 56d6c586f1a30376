// 8-bit RGB to 8-bit luma with the Rec. 709 weights (D65 white): for each pixel
// round(255 * (0.2126 * R/255 + 0.7152 * G/255 + 0.0722 * B/255)), computed in single precision, rounded half
// away from zero and clamped to 0..255. Every RGB-to-luma conversion of the engine uses this one.
#pragma once

#include <cstdint>
#include <span>

namespace pictrail::engine {

inline constexpr float k_luma_red = 0.2126f;
inline constexpr float k_luma_green = 0.7152f;
inline constexpr float k_luma_blue = 0.0722f;

// The luma of one pixel.
uint8_t luma_of(uint8_t r, uint8_t g, uint8_t b);

// `rgb` holds 3 bytes per pixel; `luma` receives one byte per pixel (luma.size() pixels are converted).
void rgb_to_luma(std::span<const uint8_t> rgb, std::span<uint8_t> luma);

}  // namespace pictrail::engine
