#include "engine/perceptual_hash.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/luma.h"

namespace pictrail::engine {

DctHasher::DctHasher() {
  for (int k = 0; k < k_hash_block; ++k) {
    for (int n = 0; n < k_hash_grid; ++n) {
      const double angle = std::numbers::pi * k * (2 * n + 1) / (2.0 * k_hash_grid);
      cosines_[k * k_hash_grid + n] = static_cast<float>(std::cos(angle));
    }
  }
}

std::array<float, k_hash_block * k_hash_block> DctHasher::low_frequencies(
    std::span<const uint8_t, k_hash_grid * k_hash_grid> luma) const {
  // Rows first: rows[y][u] for every row y and the kept horizontal frequencies u. The higher frequencies
  // are never read, so they are never computed; the kept ones come out exactly as in the full transform.
  std::array<float, k_hash_grid * k_hash_block> rows;
  for (int y = 0; y < k_hash_grid; ++y) {
    const uint8_t* row = luma.data() + y * k_hash_grid;
    for (int u = 0; u < k_hash_block; ++u) {
      const float* c = cosines_.data() + u * k_hash_grid;
      float sum = 0.0f;
      for (int n = 0; n < k_hash_grid; ++n) sum += static_cast<float>(row[n]) * c[n];
      rows[y * k_hash_block + u] = sum;
    }
  }
  // Then columns: out[v][u] for the kept vertical frequencies v.
  std::array<float, k_hash_block * k_hash_block> out;
  for (int u = 0; u < k_hash_block; ++u) {
    for (int v = 0; v < k_hash_block; ++v) {
      const float* c = cosines_.data() + v * k_hash_grid;
      float sum = 0.0f;
      for (int n = 0; n < k_hash_grid; ++n) sum += rows[n * k_hash_block + u] * c[n];
      out[v * k_hash_block + u] = sum;
    }
  }
  return out;
}

PerceptualHash DctHasher::hash_block(std::span<const uint8_t, k_hash_grid * k_hash_grid> luma) const {
  // On a flat grid every AC term is zero but for rounding, which would then decide the bits on its own.
  if (std::all_of(luma.begin(), luma.end(), [&](uint8_t v) { return v == luma[0]; })) {
    return luma[0] == 0 ? k_black_hash : k_flat_hash;
  }
  const auto coefficients = low_frequencies(luma);
  return pack_hash_bits(coefficients);
}

PerceptualHash PerceptualHasher::hash(const Image& image) {
  static const std::array<uint8_t, k_hash_grid * k_hash_grid> black{};
  if (image.empty()) return dct_.hash_block(black);
  const Image* luma = &image;
  if (image.layout != PixelLayout::gray8) {
    luma_.width = image.width;
    luma_.height = image.height;
    luma_.layout = PixelLayout::gray8;
    luma_.pixels.resize(size_t{image.width} * image.height);
    if (image.layout == PixelLayout::rgb8) {
      rgb_to_luma(image.pixels, luma_.pixels);
    } else {
      rgb_to_luma(to_rgb8(image).pixels, luma_.pixels);
    }
    luma = &luma_;
  }
  const Image* grid = luma;
  if (luma->width != k_hash_grid || luma->height != k_hash_grid) {
    grid_.width = k_hash_grid;
    grid_.height = k_hash_grid;
    grid_.layout = PixelLayout::gray8;
    // Both pictures are grey and not empty, so the resampler has no reason to refuse.
    if (Status s = resampler_.resample(*luma, grid_, Filter::lanczos3); !s.ok()) return dct_.hash_block(black);
    grid = &grid_;
  }
  return dct_.hash_block(std::span<const uint8_t, k_hash_grid * k_hash_grid>(grid->pixels.data(), grid->pixels.size()));
}

PerceptualHash pack_hash_bits(std::span<const float, k_hash_block * k_hash_block> coefficients) {
  // The DC term, the sum of the whole grid, is left out of the mean: an order of magnitude above the others,
  // it would lift the mean so high that most photos kept a dozen bits, and unrelated sparse hashes would
  // fall within the grouping's distance of one another. It still gets its own bit.
  float sum = 0.0f;
  for (size_t i = 1; i < coefficients.size(); ++i) sum += coefficients[i];
  const float mean = sum / static_cast<float>(coefficients.size() - 1);
  PerceptualHash hash{};
  for (size_t i = 0; i < coefficients.size(); ++i) {
    if (coefficients[i] >= mean) hash[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  }
  return hash;
}

}  // namespace pictrail::engine
