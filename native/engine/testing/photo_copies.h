// Test and benchmark helpers: the sample photos, and the near-copies a photographer's folder holds of one
// picture: a slightly tighter crop, a little more or less exposure, a JPEG saved again at a lower quality,
// a frame turned by a degree. The near-duplicate grouping must take these for their original and never
// take one sample for another.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/image.h"
#include "engine/jpeg_codec.h"

namespace pictrail::engine::testing {

// The thirteen sample photos, thirteen different scenes, JPEGs of 1200 x 800 or 800 x 1200.
inline const std::vector<std::string>& sample_names() {
  static const std::vector<std::string> names = {"aisle",    "balloons",  "bands", "candles",  "chairs",
                                                 "confetti", "elopement", "hands", "lakeside", "palms",
                                                 "rings",    "tables",    "veil"};
  return names;
}

inline std::string sample_path(const std::string& name) {
  return std::string(PICTRAIL_SAMPLES_DIR) + "/" + name + ".jpg";
}

// The centre of the picture without `share` of its width and of its height (half of it at each side).
inline Image cropped_copy(const Image& image, double share) {
  const auto keep = [&](uint32_t side) { return static_cast<uint32_t>(std::lround(side * (1.0 - share))); };
  const uint32_t width = keep(image.width), height = keep(image.height);
  return crop(image, (image.width - width) / 2, (image.height - height) / 2, width, height);
}

// The picture exposed `ev` stops more (less when negative): sRGB values to linear light, scaled by 2^ev,
// back to sRGB, clipped at white.
inline Image exposed_copy(const Image& image, double ev) {
  std::array<uint8_t, 256> table;
  for (int v = 0; v < 256; ++v) {
    const double s = v / 255.0;
    double linear = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    linear = std::min(1.0, linear * std::exp2(ev));
    const double out = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    table[v] = static_cast<uint8_t>(std::lround(std::clamp(out, 0.0, 1.0) * 255.0));
  }
  Image out = image;
  for (uint8_t& v : out.pixels) v = table[v];
  return out;
}

// The picture saved as a JPEG of that quality and decoded again.
inline Result<Image> reencoded_copy(const Image& image, int quality) {
  auto bytes = encode_jpeg(image, quality);
  if (!bytes.ok()) return Error(bytes.error());
  return decode_jpeg(*bytes);
}

// The picture turned `degrees` counter-clockwise about its centre (bilinear), cut to the largest rectangle
// of its own shape that lies inside the turned frame, as a straightened photo is. RGB only.
inline Image rotated_copy(const Image& image, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0, c = std::cos(a), s = std::abs(std::sin(a));
  const double w = image.width, h = image.height;
  const double k = std::min(w / (w * c + h * s), h / (w * s + h * c));
  Image out(static_cast<uint32_t>(w * k), static_cast<uint32_t>(h * k), PixelLayout::rgb8);
  const double sn = std::sin(a);
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      const double dx = x + 0.5 - out.width / 2.0, dy = y + 0.5 - out.height / 2.0;
      const double sx = std::clamp(w / 2.0 + dx * c - dy * sn - 0.5, 0.0, w - 1.0);
      const double sy = std::clamp(h / 2.0 + dx * sn + dy * c - 0.5, 0.0, h - 1.0);
      const uint32_t x0 = static_cast<uint32_t>(sx), y0 = static_cast<uint32_t>(sy);
      const uint32_t x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
      const double fx = sx - x0, fy = sy - y0;
      for (int ch = 0; ch < 3; ++ch) {
        const auto at = [&](uint32_t px, uint32_t py) { return double(image.row(py)[3 * px + ch]); };
        const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
        const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
        out.row(y)[3 * x + ch] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
      }
    }
  }
  return out;
}

}  // namespace pictrail::engine::testing
