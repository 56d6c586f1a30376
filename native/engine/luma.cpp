#include "engine/luma.h"

#include <algorithm>
#include <array>
#include <cassert>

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

}  // namespace

uint8_t luma_of(uint8_t r, uint8_t g, uint8_t b) { return luma_from_terms(terms(), r, g, b); }

void rgb_to_luma(std::span<const uint8_t> rgb, std::span<uint8_t> luma) {
  assert(rgb.size() >= luma.size() * 3);
  const LumaTerms& t = terms();
  const uint8_t* p = rgb.data();
  for (uint8_t& out : luma) {
    out = luma_from_terms(t, p[0], p[1], p[2]);
    p += 3;
  }
}

}  // namespace pictrail::engine
