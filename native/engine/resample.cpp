#include "engine/resample.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/internal/resample_kernels.h"
#include "engine/internal/vector_kernels.h"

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

using internal::k_between_bits;
using internal::k_fraction_bits;
using internal::k_horizontal_shift;
using internal::k_one;
using internal::k_vertical_shift;
using internal::use_avx2;
using internal::WeightTable;

double filter_support(Filter filter) {
  switch (filter) {
    case Filter::box:
      return 0.5;
    case Filter::triangle:
      return 1.0;
    case Filter::lanczos3:
      return 3.0;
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
    case Filter::box:  // within its footprint, which box_footprint finds exactly
      return 1.0;
    case Filter::triangle:
      return std::max(0.0, 1.0 - std::abs(x));
    case Filter::lanczos3:
      return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
  }
  return 0.0;
}

// Makes table.rgb_weights (once per table): for each pair of outputs x, x + 1 (the last one of an odd count
// paired with nothing, under zero weights) and each group of four pairs of taps, one vector of eight: the
// two weights of each pair of taps 2j, 2j + 1 of x packed into one 32-bit element, the four of the group
// in its low half, and those of x + 1 in its high half. The kernel spreads each element over the channels
// itself: packed, a row's weights stay in the first level of the cache.
void build_rgb_weights(WeightTable& table) {
  if (!table.rgb_weights.empty()) return;
  table.tap_pairs = (table.max_count + 1) / 2;
  const uint32_t groups = (table.tap_pairs + 3) / 4;
  const uint32_t pairs = (table.target_size + 1) / 2;
  table.rgb_weights.assign(size_t{pairs} * groups * 8, 0);
  table.rgb_first.resize(table.target_size);
  for (uint32_t x = 0; x < table.target_size; ++x) {
    table.rgb_first[x] = 3 * table.first[x];
    const int16_t* w = &table.weights[size_t{x} * table.stride];
    int32_t* out = &table.rgb_weights[size_t{x / 2} * groups * 8] + (x % 2) * 4;
    for (uint32_t j = 0; j < table.tap_pairs; ++j) {
      const uint32_t k = 2 * j;
      const uint16_t w0 = k < table.count[x] ? uint16_t(w[k]) : 0;
      const uint16_t w1 = k + 1 < table.count[x] ? uint16_t(w[k + 1]) : 0;
      out[8 * (j / 4) + j % 4] = static_cast<int32_t>((uint32_t(w1) << 16) | w0);
    }
  }
}

// The source pixels [first, end) whose centres fall inside output i's box footprint, in exact integers: the
// footprint reaches half a source pixel (enlarging) or half an output pixel (shrinking) to each side of the
// output's centre, exclusive below and inclusive above, so a centre exactly on a border goes to the lower
// output and every source pixel to one output only. With S source and T target pixels and h = max(S, T),
// pixel j is inside when -h < (2j + 1) x T - (2i + 1) x S <= h; floating point would decide the borders by
// chance at scales such as 1552 / 640.
std::pair<int64_t, int64_t> box_footprint(uint32_t i, uint32_t source_size, uint32_t target_size) {
  const int64_t s = source_size;
  const int64_t t = target_size;
  const int64_t h = std::max(s, t);
  const int64_t centre = (2 * int64_t{i} + 1) * s;
  auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  const int64_t first = floor_div(centre - h - t, 2 * t) + 1;  // the least j with (2j + 1)T > centre - h
  const int64_t last = floor_div(centre + h - t, 2 * t);       // the greatest j with (2j + 1)T <= centre + h
  return {std::max<int64_t>(first, 0), std::min<int64_t>(last + 1, s)};
}

void build_weights(WeightTable& table, uint32_t source_size, uint32_t target_size, Filter filter) {
  table.source_size = source_size;
  table.target_size = target_size;
  table.filter = filter;
  const double scale = static_cast<double>(source_size) / target_size;
  const double filter_scale = std::max(scale, 1.0);  // widen the filter when shrinking
  const double support = filter_support(filter) * filter_scale;
  // Room for every tap, rounded up to a multiple of 4 so that the vector kernels can read whole groups
  // (the weights past `count` are zero).
  table.stride = (static_cast<uint32_t>(std::ceil(support) * 2 + 2) + 3) / 4 * 4;
  table.first.assign(target_size, 0);
  table.count.assign(target_size, 0);
  table.weights.assign(size_t{target_size} * table.stride, 0);
  table.max_count = 0;
  table.tap_pairs = 0;
  table.rgb_weights.clear();
  table.rgb_first.clear();

  std::vector<double> w(table.stride);
  for (uint32_t i = 0; i < target_size; ++i) {
    const double centre = (i + 0.5) * scale;
    int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(std::floor(centre - support)));
    int64_t hi = std::min<int64_t>(source_size, static_cast<int64_t>(std::ceil(centre + support)));
    if (filter == Filter::box) std::tie(lo, hi) = box_footprint(i, source_size, target_size);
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
  for (uint32_t c : table.count) table.max_count = std::max(table.max_count, c);
}

// The horizontal kernels read whole groups of taps, and the RGB vector kernel reads as many taps for every
// output as the widest one has: past a row's end they read at most this many samples (all under zero
// weights).
size_t row_padding(const WeightTable* horizontal) {
  return 32 + (horizontal ? 3 * size_t{std::max(horizontal->max_count, horizontal->stride)} : 0);
}

inline int16_t to_between(int32_t acc) {
  const int32_t v = (acc + (1 << (k_vertical_shift - 1))) >> k_vertical_shift;
  return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

inline uint8_t to_byte(int32_t acc) {
  const int32_t v = (acc + (1 << (k_horizontal_shift - 1))) >> k_horizontal_shift;
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// ---- Scalar kernels: the definition, and what runs where the vector ones cannot.

// One row between the passes: the weighted sum of n source rows, `len` samples each.
void vertical_row_scalar(const uint8_t* const* rows, const int16_t* w, uint32_t n, size_t begin, size_t len,
                         int16_t* out) {
  for (size_t i = begin; i < len; ++i) {
    int32_t acc = 0;
    for (uint32_t k = 0; k < n; ++k) acc += w[k] * rows[k][i];
    out[i] = to_between(acc);
  }
}

template <int Channels>
void horizontal_row_scalar(const int16_t* in, const WeightTable& table, uint8_t* out) {
  for (uint32_t x = 0; x < table.target_size; ++x) {
    const int16_t* w = &table.weights[size_t{x} * table.stride];
    const int16_t* s = in + size_t{table.first[x]} * Channels;
    const uint32_t n = table.count[x];
    int32_t acc[Channels] = {};
    for (uint32_t k = 0; k < n; ++k) {
      for (int c = 0; c < Channels; ++c) acc[c] += w[k] * s[k * Channels + c];
    }
    for (int c = 0; c < Channels; ++c) out[x * Channels + c] = to_byte(acc[c]);
  }
}

void vertical_row(const uint8_t* const* rows, const int16_t* w, uint32_t n, size_t len, int16_t* out,
                  const uint8_t* const* ahead, uint32_t ahead_count) {
  size_t done = 0;
#if defined(__x86_64__)
  if (use_avx2()) done = internal::vertical_row_avx2(rows, w, n, len, out, ahead, ahead_count);
#endif
  vertical_row_scalar(rows, w, n, done, len, out);
}

void horizontal_row(uint32_t channels, const int16_t* in, const WeightTable& table, uint8_t* out) {
  if (channels == 1) return horizontal_row_scalar<1>(in, table, out);
#if defined(__x86_64__)
  if (use_avx2() && !table.rgb_weights.empty()) return internal::horizontal_row_rgb_avx2(in, table, out);
#endif
  horizontal_row_scalar<3>(in, table, out);
}

}  // namespace

struct Resampler::Scratch {
  // A shoot's photos come in a few sizes, each in landscape and portrait: enough tables for a handful of
  // them, in both directions.
  static constexpr size_t k_kept = 16;

  Scratch() { tables.reserve(k_kept); }

  // The most recently used weight tables, reused while the sizes repeat; the least recently used one makes
  // room for a new one. The reference stays valid until the next call adds a table.
  WeightTable& table(uint32_t source_size, uint32_t target_size, Filter filter) {
    ++uses;
    for (size_t i = 0; i < tables.size(); ++i) {
      WeightTable& t = tables[i];
      if (t.source_size == source_size && t.target_size == target_size && t.filter == filter) {
        last_use[i] = uses;
        return t;
      }
    }
    size_t slot = tables.size();
    if (slot < k_kept) {
      tables.emplace_back();
      last_use[slot] = 0;
    } else {
      slot = static_cast<size_t>(std::min_element(last_use.begin(), last_use.end()) - last_use.begin());
    }
    last_use[slot] = uses;
    build_weights(tables[slot], source_size, target_size, filter);
    return tables[slot];
  }

  std::vector<WeightTable> tables;  // never more than k_kept, so never moved
  std::array<uint64_t, k_kept> last_use{};
  uint64_t uses = 0;
  std::vector<int16_t> between;        // one row after the vertical pass
  std::vector<const uint8_t*> inputs;  // the source rows of one output row
  std::vector<const uint8_t*> ahead;   // the rows that the next output row adds, when they are at hand

  // The job in progress: output row y from source rows through `source_row`.
  struct Job {
    uint32_t channels = 0;
    uint32_t source_width = 0;
    uint32_t source_height = 0;
    Image* destination = nullptr;             // its size and layout; its pixels unless the rows go to a sink
    const RowSink* sink = nullptr;            // where each row goes, when it is not kept
    const WeightTable* vertical = nullptr;    // nullptr when the height stays
    const WeightTable* horizontal = nullptr;  // nullptr when the width stays
  } job;

  // Streaming: the source rows kept for the vertical pass, a ring indexed by row number.
  PixelBuffer ring;
  uint32_t ring_rows = 0;
  uint32_t rows_in = 0;   // source rows received
  uint32_t rows_out = 0;  // destination rows made
  bool streaming = false;

  PixelBuffer row_out;  // the row handed to a sink
  Image rows_target;    // the size and layout of a picture made row by row for a sink (no pixels)

  Status prepare(uint32_t source_width, uint32_t source_height, PixelLayout layout, Image& destination, Filter filter,
                 const RowSink* sink = nullptr) {
    if (layout != destination.layout) {
      return Error("resample: the source is " + std::string(layout_name(layout)) + " but the destination is " +
                   std::string(layout_name(destination.layout)));
    }
    if (source_width == 0 || source_height == 0) return Error("resample: the source picture is empty");
    if (destination.empty()) return Error("resample: the destination picture is empty");
    if (uint64_t{destination.width} * destination.height > k_max_image_pixels) {
      return Error("resample: the destination picture is larger than the limit");
    }
    if (sink) {
      row_out.resize(destination.stride());
    } else {
      destination.pixels.resize(destination.stride() * destination.height);
    }
    job = {};
    job.sink = sink;
    job.channels = bytes_per_pixel(layout);
    job.source_width = source_width;
    job.source_height = source_height;
    job.destination = &destination;
    // Take both tables before keeping pointers: adding a table may move the others.
    if (source_height != destination.height) table(source_height, destination.height, filter);
    if (source_width != destination.width) table(source_width, destination.width, filter);
    if (source_height != destination.height) job.vertical = &table(source_height, destination.height, filter);
    if (source_width != destination.width) {
      WeightTable& horizontal = table(source_width, destination.width, filter);
      if (job.channels == 3) build_rgb_weights(horizontal);
      job.horizontal = &horizontal;
    }
    // The padding is read by the vector kernels, always with zero weights; keep it initialised.
    between.assign(size_t{source_width} * job.channels + row_padding(job.horizontal), 0);
    return {};
  }

  // Makes destination row y from the source rows that `source_row` gives.
  // `whole_source`: every source row is at hand (not streaming), so the next rows may be fetched early.
  template <class SourceRow>
  void make_row(uint32_t y, const SourceRow& source_row, bool whole_source) {
    const size_t samples = size_t{job.source_width} * job.channels;
    uint8_t* out = job.sink ? row_out.data() : job.destination->row(y);
    if (!job.vertical && !job.horizontal) {
      std::memcpy(out, source_row(y), samples);
      if (job.sink) (*job.sink)(y, out);
      return;
    }
    if (job.vertical) {
      const uint32_t first = job.vertical->first[y];
      const uint32_t n = job.vertical->count[y];
      inputs.resize(n);
      for (uint32_t k = 0; k < n; ++k) inputs[k] = source_row(first + k);
      ahead.clear();
      if (whole_source && y + 1 < job.destination->height) {
        const uint32_t next_end = job.vertical->first[y + 1] + job.vertical->count[y + 1];
        for (uint32_t r = std::max(first + n, job.vertical->first[y + 1]); r < next_end && ahead.size() < 8; ++r) {
          ahead.push_back(source_row(r));
        }
      }
      vertical_row(inputs.data(), &job.vertical->weights[size_t{y} * job.vertical->stride], n, samples, between.data(),
                   ahead.data(), static_cast<uint32_t>(ahead.size()));
    } else {
      const uint8_t* in = source_row(y);
      for (size_t i = 0; i < samples; ++i) between[i] = static_cast<int16_t>(in[i] << k_between_bits);
    }
    if (job.horizontal) {
      horizontal_row(job.channels, between.data(), *job.horizontal, out);
    } else {
      for (size_t i = 0; i < samples; ++i) {
        const int32_t v = (between[i] + (1 << (k_between_bits - 1))) >> k_between_bits;
        out[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
      }
    }
    if (job.sink) (*job.sink)(y, out);
  }

  // The last source row that destination row y needs, plus one.
  uint32_t rows_needed(uint32_t y) const {
    return job.vertical ? job.vertical->first[y] + job.vertical->count[y] : y + 1;
  }
};

Resampler::Resampler() : scratch_(std::make_unique<Scratch>()) {}
Resampler::~Resampler() = default;

Status Resampler::resample(const Image& source, Image& destination, Filter filter) {
  scratch_->streaming = false;
  if (auto status = scratch_->prepare(source.width, source.height, source.layout, destination, filter); !status) {
    return status;
  }
  const auto source_row = [&source](uint32_t r) { return source.row(r); };
  for (uint32_t y = 0; y < destination.height; ++y) scratch_->make_row(y, source_row, true);
  return {};
}

Status Resampler::resample_rows(const Image& source, Size size, Filter filter, const RowSink& row_done) {
  Scratch& s = *scratch_;
  s.streaming = false;
  Image& target = s.rows_target;
  target.width = size.width;
  target.height = size.height;
  target.layout = source.layout;
  if (auto status = s.prepare(source.width, source.height, source.layout, target, filter, &row_done); !status) {
    return status;
  }
  const auto source_row = [&source](uint32_t r) { return source.row(r); };
  for (uint32_t y = 0; y < size.height; ++y) s.make_row(y, source_row, true);
  s.job = {};  // the sink is the caller's: keep no pointer to it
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

Status Resampler::start_rows(Size source, PixelLayout layout, Image& destination, Filter filter) {
  Scratch& s = *scratch_;
  s.streaming = false;
  if (auto status = s.prepare(source.width, source.height, layout, destination, filter); !status) return status;
  uint32_t span = 1;
  if (s.job.vertical) {
    for (uint32_t c : s.job.vertical->count) span = std::max(span, c);
  }
  s.ring_rows = span + k_max_rows_at_once;
  s.ring.resize(size_t{s.ring_rows} * source.width * s.job.channels);
  s.rows_in = 0;
  s.rows_out = 0;
  s.streaming = true;
  return {};
}

uint8_t* Resampler::source_row_buffer(uint32_t y) {
  Scratch& s = *scratch_;
  return s.ring.data() + size_t{y % s.ring_rows} * s.job.source_width * s.job.channels;
}

void Resampler::source_rows_ready(uint32_t count) {
  Scratch& s = *scratch_;
  if (!s.streaming) return;
  s.rows_in = std::min(s.job.source_height, s.rows_in + count);
  const auto ring_row = [this](uint32_t r) -> const uint8_t* { return source_row_buffer(r); };
  while (s.rows_out < s.job.destination->height && s.rows_needed(s.rows_out) <= s.rows_in) {
    s.make_row(s.rows_out, ring_row, false);
    ++s.rows_out;
  }
}

Status Resampler::finish_rows() {
  Scratch& s = *scratch_;
  const bool complete = s.streaming && s.rows_out == s.job.destination->height;
  s.streaming = false;
  if (!complete) return Error("resample: the source ended early");
  return {};
}

}  // namespace pictrail::engine
