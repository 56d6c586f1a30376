// Resampler: scales an 8-bit picture to any size by separable convolution (a vertical pass, then a
// horizontal pass) in fixed-point arithmetic. Results are rounded to the nearest integer and clamped to
// 0..255. Three filters:
//
//   lanczos3  sinc(x) sinc(x / 3) on |x| < 3: previews and the perceptual hash's 16 x 16 picture
//   box       each output pixel is the average of the source pixels whose centres fall inside its
//             footprint: the analysis's working copy
//   triangle  1 - |x| on |x| < 1 (bilinear): the face detector's copy and the eye crops
//
// When shrinking, a filter is widened by the scale factor, so every source pixel contributes; weights are
// normalised to sum 1, so a uniform picture stays exactly uniform. Enlarging works too.
//
// A Resampler owns its scratch buffers and weight tables and reuses them from call to call: keep one per
// worker thread. It is not safe for concurrent use; different Resamplers are independent.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/result.h"
#include "engine/image.h"

namespace pictrail::engine {

enum class Filter : uint8_t { box, triangle, lanczos3 };

// The size of a width x height picture scaled so that its longer side becomes `long_edge`:
// s = long_edge / max(width, height) in 64-bit floating point, each side round(side x s) with halves
// rounded away from zero, and a side of 0 raised to 1. 1620 x 1080 at 256 gives 256 x 171; 1 x 5000 at 256
// gives 1 x 256. Scales up as well as down: callers that only shrink check the long side first.
Size fit_long_edge(uint32_t width, uint32_t height, uint32_t long_edge);

class Resampler {
 public:
  Resampler();
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;
  Resampler(Resampler&&) = delete;
  Resampler& operator=(Resampler&&) = delete;

  // Resamples `source` into `destination`: its width, height and layout say what is wanted, and its pixels
  // are resized to fit. Fails, leaving `destination` as it was, when the two layouts differ (no conversion
  // happens here: callers convert first) or when either picture is empty.
  Status resample(const Image& source, Image& destination, Filter filter);

  // The same, into a new picture of the source's layout.
  Result<Image> resize(const Image& source, uint32_t width, uint32_t height, Filter filter);

  // The same to `size` in the source's layout, without keeping the picture: each row goes to
  // `row_done(y, pixels)` as soon as it is made, top to bottom, for a caller that converts it further while
  // it is fresh in the cache. The pixels stay valid until row_done returns.
  using RowSink = std::function<void(uint32_t y, const uint8_t* pixels)>;
  Status resample_rows(const Image& source, Size size, Filter filter, const RowSink& row_done);

  // The same for a source that arrives row by row (a JPEG being decoded), so that it never needs to be
  // whole in memory: start, then for rows top to bottom write each into source_row_buffer(y) and announce
  // them with source_rows_ready; destination rows are made as soon as their source rows are in. At most
  // k_max_rows_at_once rows may be written before they are announced. finish_rows fails when the source
  // ended before every destination row could be made.
  static constexpr uint32_t k_max_rows_at_once = 16;
  Status start_rows(Size source, PixelLayout layout, Image& destination, Filter filter);
  uint8_t* source_row_buffer(uint32_t y);
  void source_rows_ready(uint32_t count);
  Status finish_rows();

 private:
  struct Scratch;
  std::unique_ptr<Scratch> scratch_;
};

}  // namespace pictrail::engine
