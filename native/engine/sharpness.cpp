#include "engine/sharpness.h"

#include <array>
#include <cassert>

namespace pictrail::engine {
namespace {

// Every Laplacian of 8-bit values lies in -1020..1020.
constexpr int k_min_laplacian = -4 * 255;
constexpr int k_laplacian_values = 8 * 255 + 1;

// Applies `visit(L)` to the Laplacian of every pixel of one row, left to right. The border columns take
// their mirrored neighbours; the columns between them need no test, so that loop stays simple.
template <class Visit>
inline void for_each_in_row(const uint8_t* row, const uint8_t* up, const uint8_t* down, size_t width, Visit&& visit) {
  if (width == 1) {
    visit(2 * row[0] + up[0] + down[0] - 4 * row[0]);
    return;
  }
  visit(2 * row[1] + up[0] + down[0] - 4 * row[0]);
  for (size_t x = 1; x + 1 < width; ++x) {
    visit(row[x - 1] + row[x + 1] + up[x] + down[x] - 4 * row[x]);
  }
  visit(2 * row[width - 2] + up[width - 1] + down[width - 1] - 4 * row[width - 1]);
}

// The same for every row, top to bottom (row-major order).
template <class Visit>
void for_each_laplacian(const uint8_t* luma, size_t width, size_t height, Visit&& visit) {
  for (size_t y = 0; y < height; ++y) {
    const size_t up_y = y > 0 ? y - 1 : (height > 1 ? 1 : 0);
    const size_t down_y = y + 1 < height ? y + 1 : (height > 1 ? height - 2 : 0);
    for_each_in_row(luma + y * width, luma + up_y * width, luma + down_y * width, width, visit);
  }
}

}  // namespace

double laplacian_variance(std::span<const uint8_t> luma, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return 0.0;
  assert(luma.size() >= static_cast<size_t>(width) * height);
  const uint64_t n = static_cast<uint64_t>(width) * height;
  const double count = static_cast<double>(n);

  // The sum of the Laplacians in integers: every partial sum of the double-precision sum is an integer far
  // below 2^53, so it is exact either way, and the integer one is cheaper.
  int64_t sum = 0;
  for_each_laplacian(luma.data(), width, height, [&sum](int l) { sum += l; });
  const double mean = static_cast<double>(sum) / count;

  // Each squared deviation depends only on the Laplacian's value: computed once per value, then summed in
  // row-major order exactly as the plain loop would.
  std::array<double, k_laplacian_values> squared;
  for (int i = 0; i < k_laplacian_values; ++i) {
    const double d = static_cast<double>(i + k_min_laplacian) - mean;
    squared[i] = d * d;
  }
  double squares = 0.0;
  for_each_laplacian(luma.data(), width, height,
                     [&](int l) { squares += squared[static_cast<size_t>(l - k_min_laplacian)]; });
  return squares / count;
}

double laplacian_variance(const Image& luma) {
  assert(luma.layout == PixelLayout::gray8);
  return laplacian_variance(luma.pixels, luma.width, luma.height);
}

}  // namespace pictrail::engine
