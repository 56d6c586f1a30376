#include "engine/sharpness.h"

#include <cassert>

namespace pictrail::engine {
namespace {

// Applies `visit(L)` to the Laplacian of every pixel in row-major order.
template <class Visit>
void for_each_laplacian(const uint8_t* luma, size_t width, size_t height, Visit&& visit) {
  for (size_t y = 0; y < height; ++y) {
    const size_t up_y = y > 0 ? y - 1 : (height > 1 ? 1 : 0);
    const size_t down_y = y + 1 < height ? y + 1 : (height > 1 ? height - 2 : 0);
    const uint8_t* row = luma + y * width;
    const uint8_t* up = luma + up_y * width;
    const uint8_t* down = luma + down_y * width;
    for (size_t x = 0; x < width; ++x) {
      const size_t left = x > 0 ? x - 1 : (width > 1 ? 1 : 0);
      const size_t right = x + 1 < width ? x + 1 : (width > 1 ? width - 2 : 0);
      // Integer until the end: the value is exact either way, and the caller sums doubles.
      const int l = row[left] + row[right] + up[x] + down[x] - 4 * row[x];
      visit(static_cast<double>(l));
    }
  }
}

}  // namespace

double laplacian_variance(std::span<const uint8_t> luma, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return 0.0;
  assert(luma.size() >= static_cast<size_t>(width) * height);
  const double count = static_cast<double>(static_cast<uint64_t>(width) * height);
  double sum = 0.0;
  for_each_laplacian(luma.data(), width, height, [&](double l) { sum += l; });
  const double mean = sum / count;
  double squares = 0.0;
  for_each_laplacian(luma.data(), width, height, [&](double l) {
    const double d = l - mean;
    squares += d * d;
  });
  return squares / count;
}

double laplacian_variance(const Image& luma) {
  assert(luma.layout == PixelLayout::gray8);
  return laplacian_variance(luma.pixels, luma.width, luma.height);
}

}  // namespace pictrail::engine
