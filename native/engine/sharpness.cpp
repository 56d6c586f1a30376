#include "engine/sharpness.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/internal/vector_kernels.h"
#include "engine/luma.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pictrail::engine {
namespace {

// Every Laplacian of 8-bit values lies in -1020..1020.
constexpr int k_min_laplacian = -4 * 255;
constexpr int k_laplacian_values = 8 * 255 + 1;

// The sum of all Laplacians. Over a row, the horizontal parts telescope to (r[1] - r[0]) - (r[W-1] - r[W-2])
// once the mirrored borders are counted (and to 0 in a row one pixel wide); over a column the vertical
// parts do the same. So the border pixels alone give the exact integer sum.
int64_t laplacian_sum(const uint8_t* luma, size_t width, size_t height) {
  int64_t sum = 0;
  if (width >= 2) {
    for (size_t y = 0; y < height; ++y) {
      const uint8_t* r = luma + y * width;
      sum += (int{r[1]} - r[0]) - (int{r[width - 1]} - r[width - 2]);
    }
  }
  if (height >= 2) {
    const uint8_t* first = luma;
    const uint8_t* second = luma + width;
    const uint8_t* before_last = luma + (height - 2) * width;
    const uint8_t* last = luma + (height - 1) * width;
    for (size_t x = 0; x < width; ++x) sum += (int{second[x]} - first[x]) - (int{last[x]} - before_last[x]);
  }
  return sum;
}

// The Laplacians of one row, left to right. The border columns take their mirrored neighbours.
void row_laplacians_scalar(const uint8_t* row, const uint8_t* up, const uint8_t* down, size_t begin, size_t end,
                           int16_t* out) {
  for (size_t x = begin; x < end; ++x) {
    out[x] = static_cast<int16_t>(row[x - 1] + row[x + 1] + up[x] + down[x] - 4 * row[x]);
  }
}

#if defined(__x86_64__)

__attribute__((target("avx2"))) inline __m256i widened(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

__attribute__((target("avx2"))) size_t row_laplacians_avx2(const uint8_t* row, const uint8_t* up, const uint8_t* down,
                                                           size_t width, int16_t* out) {
  size_t x = 1;
  for (; x + 17 <= width; x += 16) {
    const __m256i sides = _mm256_add_epi16(widened(row + x - 1), widened(row + x + 1));
    const __m256i verticals = _mm256_add_epi16(widened(up + x), widened(down + x));
    const __m256i centre = _mm256_slli_epi16(widened(row + x), 2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_sub_epi16(_mm256_add_epi16(sides, verticals), centre));
  }
  return x;
}

#endif

void row_laplacians(const uint8_t* row, const uint8_t* up, const uint8_t* down, size_t width, int16_t* out) {
  if (width == 1) {
    out[0] = static_cast<int16_t>(up[0] + down[0] - 2 * row[0]);
    return;
  }
  out[0] = static_cast<int16_t>(2 * row[1] + up[0] + down[0] - 4 * row[0]);
  size_t x = 1;
#if defined(__x86_64__)
  if (internal::use_avx2()) x = row_laplacians_avx2(row, up, down, width, out);
#endif
  row_laplacians_scalar(row, up, down, x, width - 1, out);
  out[width - 1] = static_cast<int16_t>(2 * row[width - 2] + up[width - 1] + down[width - 1] - 4 * row[width - 1]);
}

// ---- The sum of squared deviations, in row-major order in double precision, to the bit.
//
// Added one by one, each step waits for the previous one. But while the running sum s stays within one
// binade [2^E, 2^(E+1)), every double there is a multiple of u = 2^(E-52), and rounding s + t to the
// nearest double means rounding t to the nearest multiple of u: as long as no term lies exactly halfway
// between two multiples (where the tie would go to the even neighbour, depending on s), the rounded sum of
// a run of terms is s plus the sum of the terms each rounded to a multiple of u. That sum is a whole number
// of u, which adds up in any order. So a block of terms is added all at once when no term is a tie and the
// total stays in the binade; otherwise the block is added one by one, exactly as written. The running sum
// crosses a binade only some twenty times in a picture.

constexpr size_t k_block = 256;
// A term that cannot take the shortcut (a tie, or too large to count in units of u) counts as this many
// units, which pushes any block that holds it out of the binade. A block of them still fits in 64 bits.
constexpr int64_t k_out_of_binade = int64_t{1} << 53;
constexpr double k_largest_units = 0x1p51;

// The term of Laplacian l, (l - mean)^2, in units of u (scale = 1 / u, a power of two), rounded to the
// nearest whole number; k_out_of_binade for a tie or a term of 2^51 units or more.
int64_t term_units(int l, double mean, double scale) {
  const double d = static_cast<double>(l) - mean;
  const double k = (d * d) * scale;  // the scaling is exact
  if (!(k < k_largest_units)) return k_out_of_binade;
  const double whole = std::floor(k);
  const double fraction = k - whole;  // exact
  if (fraction == 0.5) return k_out_of_binade;
  return static_cast<int64_t>(whole) + (fraction > 0.5 ? 1 : 0);
}

#if defined(__x86_64__)

// The same for the four Laplacians l, l + 1, l + 2, l + 3, with the same double operations.
__attribute__((target("avx2"))) void four_term_units_avx2(int l, double mean, double scale, int64_t* out) {
  const __m256d half = _mm256_set1_pd(0.5);
  // Adding 1.5 x 2^52 to a whole number below 2^51 puts it in the low bits of the double.
  const __m256d magic = _mm256_set1_pd(0x1.8p52);
  const __m256d d = _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_setr_epi32(l, l + 1, l + 2, l + 3)), _mm256_set1_pd(mean));
  const __m256d k = _mm256_mul_pd(_mm256_mul_pd(d, d), _mm256_set1_pd(scale));
  const __m256d whole = _mm256_round_pd(k, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m256d fraction = _mm256_sub_pd(k, whole);
  const __m256d bad = _mm256_or_pd(_mm256_cmp_pd(k, _mm256_set1_pd(k_largest_units), _CMP_NLT_UQ),
                                   _mm256_cmp_pd(fraction, half, _CMP_EQ_OQ));
  const __m256i up = _mm256_castpd_si256(_mm256_cmp_pd(fraction, half, _CMP_GT_OQ));  // -1 where rounded up
  const __m256i units = _mm256_sub_epi64(
      _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(whole, magic)), _mm256_castpd_si256(magic)), up);
  const __m256d chosen =
      _mm256_blendv_pd(_mm256_castsi256_pd(units), _mm256_castsi256_pd(_mm256_set1_epi64x(k_out_of_binade)), bad);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_castpd_si256(chosen));
}

#endif

// The sum of units[l[i]]: table look-ups that the compiler would otherwise turn into slow emulated gathers.
int64_t sum_of_units(const int64_t* units, const int16_t* l, size_t n) {
  int64_t a = 0, b = 0, c = 0, d = 0;
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    a += units[l[i]];
    b += units[l[i + 1]];
    c += units[l[i + 2]];
    d += units[l[i + 3]];
    asm("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d));
  }
  for (; i < n; ++i) a += units[l[i]];
  return a + b + c + d;
}

// The running sum of squared deviations of one picture.
class SquareSum {
 public:
  explicit SquareSum(double mean) : mean_(mean) {
    // Each squared deviation depends only on the Laplacian's value: computed once per value.
    for (int i = 0; i < k_laplacian_values; ++i) {
      const double d = static_cast<double>(i + k_min_laplacian) - mean;
      squared_[i] = d * d;
    }
  }

  double value() const { return sum_; }

  // Adds the squared deviations of the Laplacians `l` as the plain loop `sum += (l - mean)^2` would.
  void add(const int16_t* l, size_t n) {
    for (size_t b = 0; b < n; b += k_block) {
      const size_t count = std::min(k_block, n - b);
      if (!add_block_at_once(l + b, count)) add_one_by_one(l + b, count);
    }
  }

 private:
  bool add_block_at_once(const int16_t* l, size_t n) {
    // The shortcut needs a running sum in the normal range, far from where 1 / u would overflow.
    if (!(sum_ >= 0x1p-900)) return false;
    int e = 0;
    (void)std::frexp(sum_, &e);  // sum in [2^(e-1), 2^e): u = 2^(e-53)
    if (e != units_binade_) make_units(e);
    int64_t total = static_cast<int64_t>(std::ldexp(sum_, 53 - e));  // exact, in [2^52, 2^53)
    const int64_t* units = units_.data() - k_min_laplacian;
    total += sum_of_units(units, l, n);
    if (total >= k_out_of_binade) return false;
    sum_ = std::ldexp(static_cast<double>(total), e - 53);
    return true;
  }

  void add_one_by_one(const int16_t* l, size_t n) {
    const double* squared = squared_.data() - k_min_laplacian;
    size_t i = 0;
    // Terms of 0 leave a sum of 0 as it is (a flat picture, or flat rows at its top when the mean is 0).
    if (sum_ == 0.0) {
      while (i < n && squared[l[i]] == 0.0) ++i;
    }
    for (; i < n; ++i) sum_ += squared[l[i]];
  }

  void make_units(int e) {
    units_binade_ = e;
    const double scale = std::ldexp(1.0, 53 - e);
    int i = 0;
#if defined(__x86_64__)
    if (internal::use_avx2()) {
      for (; i + 4 <= k_laplacian_values; i += 4) four_term_units_avx2(i + k_min_laplacian, mean_, scale, &units_[i]);
    }
#endif
    for (; i < k_laplacian_values; ++i) units_[i] = term_units(i + k_min_laplacian, mean_, scale);
  }

  double mean_;
  double sum_ = 0.0;
  std::array<double, k_laplacian_values> squared_;
  int units_binade_ = std::numeric_limits<int>::min();  // e of the binade that units_ is made for
  std::array<int64_t, k_laplacian_values> units_;       // each value's term in units of u
};

// The variance from the sum of the Laplacians and the luma rows: `row(y)` gives row y, and is asked for
// rows y - 1 (or its mirror), y and y + 1 (or its mirror) before row y + 2.
template <class Rows>
double variance_of_rows(uint32_t width, uint32_t height, int64_t laplacian_total, Rows&& row) {
  const double count = static_cast<double>(uint64_t{width} * height);
  // Every partial sum of the double-precision sum of the Laplacians is an integer far below 2^53, so the
  // exact integer sum is the same number.
  const double mean = static_cast<double>(laplacian_total) / count;
  std::vector<int16_t> laplacians(width);
  SquareSum squares(mean);
  for (uint32_t y = 0; y < height; ++y) {
    const uint32_t up_y = y > 0 ? y - 1 : (height > 1 ? 1 : 0);
    const uint32_t down_y = y + 1 < height ? y + 1 : (height > 1 ? height - 2 : 0);
    const uint8_t* up = row(up_y);
    const uint8_t* centre = row(y);
    const uint8_t* down = row(down_y);
    row_laplacians(centre, up, down, width, laplacians.data());
    squares.add(laplacians.data(), width);
  }
  return squares.value() / count;
}

}  // namespace

double laplacian_variance(std::span<const uint8_t> luma, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return 0.0;
  assert(luma.size() >= static_cast<size_t>(width) * height);
  const uint8_t* base = luma.data();
  return variance_of_rows(width, height, laplacian_sum(base, width, height),
                          [base, width](uint32_t y) { return base + size_t{y} * width; });
}

double laplacian_variance_of_rgb(const uint8_t* rgb, size_t stride, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return 0.0;
  auto pixel_luma = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = rgb + y * stride + size_t{x} * 3;
    return int{luma_of(p[0], p[1], p[2])};
  };
  // The sum of the Laplacians needs only the luma of the border rows and columns (see laplacian_sum).
  int64_t total = 0;
  if (width >= 2) {
    for (uint32_t y = 0; y < height; ++y) {
      total += (pixel_luma(1, y) - pixel_luma(0, y)) - (pixel_luma(width - 1, y) - pixel_luma(width - 2, y));
    }
  }
  std::vector<uint8_t> rows(size_t{width} * 4);
  auto convert = [&](uint32_t y, uint8_t* out) { rgb_to_luma({rgb + y * stride, size_t{width} * 3}, {out, width}); };
  if (height >= 2) {
    uint8_t* first = rows.data();
    uint8_t* second = first + width;
    uint8_t* before_last = second + width;
    uint8_t* last = before_last + width;
    convert(0, first);
    convert(1, second);
    convert(height - 2, before_last);
    convert(height - 1, last);
    for (uint32_t x = 0; x < width; ++x) total += (int{second[x]} - first[x]) - (int{last[x]} - before_last[x]);
  }
  // Then every row's luma once, kept for as long as its neighbours need it: three rows at a time.
  int64_t held[3] = {-1, -1, -1};
  auto row = [&](uint32_t y) -> const uint8_t* {
    uint8_t* out = rows.data() + size_t{y % 3} * width;
    if (held[y % 3] != y) {
      // The next row's pixels are on their way from memory while this one is converted.
      if (y + 1 < height) {
        const uint8_t* next = rgb + (y + 1) * stride;
        for (size_t i = 0; i < size_t{width} * 3; i += 64) __builtin_prefetch(next + i);
      }
      convert(y, out);
      held[y % 3] = y;
    }
    return out;
  };
  return variance_of_rows(width, height, total, row);
}

double laplacian_variance(const Image& luma) {
  assert(luma.layout == PixelLayout::gray8);
  return laplacian_variance(luma.pixels, luma.width, luma.height);
}

}  // namespace pictrail::engine
