#include "engine/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

namespace pictrail::engine {

Size fit_long_edge(uint32_t width, uint32_t height, uint32_t long_edge) {
  const double m = std::max(width, height);
  if (m == 0) return {std::max(width, 1u), std::max(height, 1u)};
  const double s = static_cast<double>(long_edge) / m;
  auto side = [s](uint32_t v) {
    const double r = std::round(static_cast<double>(v) * s);  // halves away from zero
    const double clamped = std::clamp(r, 0.0, double{std::numeric_limits<uint32_t>::max()});
    return std::max<uint32_t>(static_cast<uint32_t>(clamped), 1);
  };
  return {side(width), side(height)};
}

namespace {

// Weights are 16-bit integers with this many fraction bits. Normalised weights stay below 2 in magnitude,
// and a sum of up to thousands of 8-bit products fits a 32-bit accumulator with room to spare.
constexpr int k_fraction_bits = 14;
constexpr int32_t k_one = 1 << k_fraction_bits;
constexpr int32_t k_half = 1 << (k_fraction_bits - 1);

double filter_support(Filter filter) {
  switch (filter) {
    case Filter::box: return 0.5;
    case Filter::triangle: return 1.0;
    case Filter::lanczos3: return 3.0;
  }
  return 1.0;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double a = x * std::numbers::pi;
  return std::sin(a) / a;
}

double filter_value(Filter filter, double x) {
  switch (filter) {
    case Filter::box: return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0;
    case Filter::triangle: return std::max(0.0, 1.0 - std::abs(x));
    case Filter::lanczos3: return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
  }
  return 0.0;
}

// For each output position: the first source position it reads and its weights, one row of `stride`
// weights per output (unused tail weights are zero and never read).
struct WeightTable {
  uint32_t source_size = 0;
  uint32_t target_size = 0;
  Filter filter = Filter::box;
  uint32_t stride = 0;
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<int16_t> weights;
};

void build_weights(WeightTable& table, uint32_t source_size, uint32_t target_size, Filter filter) {
  table.source_size = source_size;
  table.target_size = target_size;
  table.filter = filter;
  const double scale = static_cast<double>(source_size) / target_size;
  const double filter_scale = std::max(scale, 1.0);  // widen the filter when shrinking
  const double support = filter_support(filter) * filter_scale;
  table.stride = static_cast<uint32_t>(std::ceil(support) * 2 + 2);
  table.first.assign(target_size, 0);
  table.count.assign(target_size, 0);
  table.weights.assign(size_t{target_size} * table.stride, 0);

  std::vector<double> w(table.stride);
  for (uint32_t i = 0; i < target_size; ++i) {
    const double centre = (i + 0.5) * scale;
    int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - support)));
    int64_t hi = std::min<int64_t>(source_size, static_cast<int64_t>(std::ceil(centre + support)));
    if (hi - lo > table.stride) hi = lo + table.stride;  // cannot happen; keeps the table in bounds
    double sum = 0;
    for (int64_t j = lo; j < hi; ++j) {
      w[j - lo] = filter_value(filter, (j + 0.5 - centre) / filter_scale);
      sum += w[j - lo];
    }
    // Drop zero weights at both ends: they would only cost reads.
    int64_t a = lo;
    int64_t b = hi;
    while (a < b && w[a - lo] == 0.0) ++a;
    while (b > a && w[b - 1 - lo] == 0.0) --b;
    int16_t* q = &table.weights[size_t{i} * table.stride];
    if (a == b || sum == 0.0) {
      // No source centre under the filter (not reachable with these filters): take the nearest pixel.
      const auto nearest = std::clamp<int64_t>(static_cast<int64_t>(centre), 0, source_size - 1);
      table.first[i] = static_cast<uint32_t>(nearest);
      table.count[i] = 1;
      q[0] = static_cast<int16_t>(k_one);
      continue;
    }
    table.first[i] = static_cast<uint32_t>(a);
    table.count[i] = static_cast<uint32_t>(b - a);
    // Quantise, then give the rounding remainder to the largest weight so that the integer weights sum to
    // exactly one: a uniform picture must come out unchanged.
    int32_t total = 0;
    int64_t largest = a;
    for (int64_t j = a; j < b; ++j) {
      const auto v = static_cast<int32_t>(std::lround(w[j - lo] / sum * k_one));
      q[j - a] = static_cast<int16_t>(v);
      total += v;
      if (std::abs(w[j - lo]) > std::abs(w[largest - lo])) largest = j;
    }
    q[largest - a] = static_cast<int16_t>(q[largest - a] + (k_one - total));
  }
}

// Between the two passes pixels are kept as 16-bit integers with this many fraction bits: the overshoot
// of the Lanczos lobes beyond 0..255 survives to the second pass, and no rounding to whole levels happens
// in between.
constexpr int k_between_bits = 6;

template <int Shift>
inline uint8_t to_byte(int32_t acc) {
  const int32_t v = (acc + (1 << (Shift - 1))) >> Shift;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline int16_t to_between(int32_t acc) {
  constexpr int shift = k_fraction_bits - k_between_bits;
  const int32_t v = (acc + (1 << (shift - 1))) >> shift;
  return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// Rows of `row_bytes` samples: output row y is the weighted sum of the source rows the table names. Works
// on slices of the row so that the accumulators stay in the first-level cache. Out is uint8_t for a final
// result or int16_t for the picture between the passes.
template <class Out>
void vertical_pass(const uint8_t* source, size_t source_stride, Out* target, size_t target_stride,
                   size_t row_bytes, const WeightTable& table, std::vector<int32_t>& accumulators) {
  constexpr size_t k_slice = 4096;
  accumulators.resize(k_slice);
  int32_t* acc = accumulators.data();
  for (uint32_t y = 0; y < table.target_size; ++y) {
    const int16_t* w = &table.weights[size_t{y} * table.stride];
    const uint32_t first = table.first[y];
    const uint32_t n = table.count[y];
    Out* out = target + y * target_stride;
    for (size_t begin = 0; begin < row_bytes; begin += k_slice) {
      const size_t len = std::min(k_slice, row_bytes - begin);
      const uint8_t* s0 = source + first * source_stride + begin;
      const int32_t w0 = w[0];
      for (size_t i = 0; i < len; ++i) acc[i] = w0 * s0[i];
      for (uint32_t k = 1; k < n; ++k) {
        const uint8_t* s = source + (first + k) * source_stride + begin;
        const int32_t wk = w[k];
        for (size_t i = 0; i < len; ++i) acc[i] += wk * s[i];
      }
      if constexpr (std::is_same_v<Out, uint8_t>) {
        for (size_t i = 0; i < len; ++i) out[begin + i] = to_byte<k_fraction_bits>(acc[i]);
      } else {
        for (size_t i = 0; i < len; ++i) out[begin + i] = to_between(acc[i]);
      }
    }
  }
}

// Each row separately: output pixel x is the weighted sum of the source pixels the table names. In is
// uint8_t for a source picture or int16_t for the picture between the passes.
template <int Channels, class In>
void horizontal_pass(const In* source, size_t source_stride, uint8_t* target, size_t target_stride, uint32_t rows,
                     const WeightTable& table) {
  constexpr int shift = k_fraction_bits + (std::is_same_v<In, int16_t> ? k_between_bits : 0);
  for (uint32_t y = 0; y < rows; ++y) {
    const In* in = source + y * source_stride;
    uint8_t* out = target + y * target_stride;
    for (uint32_t x = 0; x < table.target_size; ++x) {
      const int16_t* w = &table.weights[size_t{x} * table.stride];
      const In* s = in + size_t{table.first[x]} * Channels;
      const uint32_t n = table.count[x];
      int32_t acc[Channels] = {};
      for (uint32_t k = 0; k < n; ++k) {
        const int32_t wk = w[k];
        for (int c = 0; c < Channels; ++c) acc[c] += wk * s[k * Channels + c];
      }
      for (int c = 0; c < Channels; ++c) out[x * Channels + c] = to_byte<shift>(acc[c]);
    }
  }
}

template <class In>
void horizontal_pass_for(uint32_t channels, const In* source, size_t source_stride, Image& destination,
                         const WeightTable& table) {
  if (channels == 1) {
    horizontal_pass<1>(source, source_stride, destination.pixels.data(), destination.stride(), destination.height,
                       table);
  } else {
    horizontal_pass<3>(source, source_stride, destination.pixels.data(), destination.stride(), destination.height,
                       table);
  }
}

}  // namespace

struct Resampler::Scratch {
  // The few most recent weight tables, reused while the sizes repeat (a worker resizes every photo of a
  // shoot between the same few sizes).
  static constexpr size_t k_kept = 8;
  std::vector<WeightTable> tables;
  size_t next_victim = 0;
  std::vector<int16_t> between;  // the picture after the vertical pass, when a horizontal one follows
  std::vector<int32_t> accumulators;

  Scratch() { tables.reserve(k_kept); }

  // The reference stays valid until the next call adds a table.
  const WeightTable& table(uint32_t source_size, uint32_t target_size, Filter filter) {
    for (const auto& t : tables) {
      if (t.source_size == source_size && t.target_size == target_size && t.filter == filter) return t;
    }
    WeightTable* slot;
    if (tables.size() < k_kept) {
      slot = &tables.emplace_back();
    } else {
      slot = &tables[next_victim];
      next_victim = (next_victim + 1) % k_kept;
    }
    build_weights(*slot, source_size, target_size, filter);
    return *slot;
  }
};

Resampler::Resampler() : scratch_(std::make_unique<Scratch>()) {}
Resampler::~Resampler() = default;

Status Resampler::resample(const Image& source, Image& destination, Filter filter) {
  if (source.layout != destination.layout) {
    return Error("resample: the source is " + std::string(layout_name(source.layout)) + " but the destination is " +
                 std::string(layout_name(destination.layout)));
  }
  if (source.empty()) return Error("resample: the source picture is empty");
  if (destination.empty()) return Error("resample: the destination picture is empty");
  if (size_t{destination.width} * destination.height > k_max_image_pixels) {
    return Error("resample: the destination picture is larger than the limit");
  }
  const uint32_t channels = bytes_per_pixel(source.layout);
  destination.pixels.resize(destination.stride() * destination.height);
  const bool same_width = source.width == destination.width;
  const bool same_height = source.height == destination.height;

  if (same_width && same_height) {
    std::memcpy(destination.pixels.data(), source.pixels.data(), destination.pixels.size());
  } else if (same_height) {
    const WeightTable& ht = scratch_->table(source.width, destination.width, filter);
    horizontal_pass_for(channels, source.pixels.data(), source.stride(), destination, ht);
  } else if (same_width) {
    const WeightTable& vt = scratch_->table(source.height, destination.height, filter);
    vertical_pass(source.pixels.data(), source.stride(), destination.pixels.data(), destination.stride(),
                  source.stride(), vt, scratch_->accumulators);
  } else {
    // Vertical pass first, into source.width x destination.height, then the horizontal pass.
    const WeightTable& vt = scratch_->table(source.height, destination.height, filter);
    scratch_->between.resize(source.stride() * destination.height);
    vertical_pass(source.pixels.data(), source.stride(), scratch_->between.data(), source.stride(), source.stride(),
                  vt, scratch_->accumulators);
    const WeightTable& ht = scratch_->table(source.width, destination.width, filter);
    horizontal_pass_for(channels, scratch_->between.data(), source.stride(), destination, ht);
  }
  return {};
}

Result<Image> Resampler::resize(const Image& source, uint32_t width, uint32_t height, Filter filter) {
  Image out;
  out.width = width;
  out.height = height;
  out.layout = source.layout;
  if (auto status = resample(source, out, filter); !status) return Error(status.error());
  return out;
}

}  // namespace pictrail::engine
