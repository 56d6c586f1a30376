#include "engine/preview.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/jpeg_codec.h"
#include "engine/raw_decoder.h"
#include "engine/resample.h"

namespace pictrail::engine {

Image apply_orientation(Image image, uint16_t orientation) {
  switch (orientation) {
    case 2:
      return flip_horizontal(image);
    case 3:
      return rotate_180(image);
    case 4:
      return flip_vertical(image);
    case 5:
      return flip_horizontal(rotate_90(image));
    case 6:
      return rotate_90(image);
    case 7:
      return flip_horizontal(rotate_270(image));
    case 8:
      return rotate_270(image);
    default:
      return image;
  }
}

namespace {

// Each rendering thread keeps one resampler: its weight tables repeat from photo to photo.
Resampler& thread_resampler() {
  thread_local Resampler resampler;
  return resampler;
}

// Receives a JPEG while it is decoded. When the picture is to be scaled down, its rows go straight into
// the resampler, so that the full-size picture is never in memory at once; otherwise they are kept as they
// are.
class PreviewSink final : public JpegRowSink {
 public:
  explicit PreviewSink(const PreviewSpec& spec) : spec_(spec) {}

  Status begin(const JpegFrame& frame) override {
    full_width = frame.full_width;
    full_height = frame.full_height;
    const uint32_t m = std::max(full_width, full_height);
    scaling_ = spec_.kind != PreviewKind::Full && m > spec_.long_edge;
    if (!scaling_) {
      picture = Image(frame.width, frame.height, frame.layout);
      return {};
    }
    // The exact size comes from the full size, whatever the decoder's DCT scaling made of it. A grey
    // picture is scaled as grey and widened to RGB afterwards: the same result as widening first, for a
    // third of the work.
    const Size target = fit_long_edge(full_width, full_height, spec_.long_edge);
    picture.width = target.width;
    picture.height = target.height;
    picture.layout = frame.layout;
    return resampler_.start_rows({frame.width, frame.height}, frame.layout, picture, Filter::lanczos3);
  }
  uint8_t* row_buffer(uint32_t y) override { return scaling_ ? resampler_.source_row_buffer(y) : picture.row(y); }
  void rows_ready(uint32_t /*y*/, uint32_t count) override {
    if (scaling_) resampler_.source_rows_ready(count);
  }

  // After decoding: the picture in rgb8, or the error that stopped it.
  Result<Image> finish(const Status& decoded) {
    if (scaling_) {
      const Status resampled = resampler_.finish_rows();  // also readies the resampler for the next picture
      if (!decoded) return Error(decoded.error());
      if (!resampled) return Error(resampled.error());
    } else if (!decoded) {
      return Error(decoded.error());
    }
    return to_rgb8(std::move(picture));
  }

  static JpegDecodeOptions options(const PreviewSpec& spec) {
    // DCT scaling as far as the target's long edge allows; the last step is always Lanczos3. The decoder's
    // scaled inverse transform is itself a low-pass filter, so stopping at twice the target buys little
    // sharpness: for a 24-megapixel photo shown at 1600 it would decode 3750 x 2500 through the slow 5/8
    // transform instead of 3000 x 2000 through the vectorised 1/2 one, and the stepping would fall behind.
    JpegDecodeOptions o;
    if (spec.kind != PreviewKind::Full) o.min_long_edge = spec.long_edge;
    return o;
  }

  Image picture;
  uint32_t full_width = 0;
  uint32_t full_height = 0;

 private:
  PreviewSpec spec_;
  Resampler& resampler_ = thread_resampler();
  bool scaling_ = false;
};

PreviewImage finish(Image picture, uint32_t width, uint32_t height, uint16_t orientation) {
  const bool swapped = orientation >= 5 && orientation <= 8;
  PreviewImage preview;
  preview.pixels = std::make_shared<const Image>(apply_orientation(std::move(picture), orientation));
  preview.source_width = swapped ? height : width;
  preview.source_height = swapped ? width : height;
  return preview;
}

// A picture already in memory (an embedded bitmap), scaled down to the PreviewSpec, never up.
Result<Image> scaled_bitmap(const Image& bitmap, const PreviewSpec& spec) {
  // A grey bitmap would be refused by the resampler: widen it first so that the preview still respects
  // its long edge.
  Image rgb = to_rgb8(bitmap);
  const uint32_t m = std::max(rgb.width, rgb.height);
  if (spec.kind == PreviewKind::Full || m <= spec.long_edge) return rgb;
  const Size target = fit_long_edge(rgb.width, rgb.height, spec.long_edge);
  auto scaled = thread_resampler().resize(rgb, target.width, target.height, Filter::lanczos3);
  if (!scaled) return Error(scaled.error());
  return std::move(*scaled);
}

Result<PreviewImage> render_jpeg(const CatalogEntry& entry, const PreviewSpec& spec) {
  PreviewSink sink(spec);
  auto picture = sink.finish(decode_jpeg_file_rows(entry.path, PreviewSink::options(spec), sink));
  if (!picture) return Error("jpeg decode: " + picture.error());
  return finish(std::move(*picture), sink.full_width, sink.full_height, entry.orientation);
}

// The RAW file with the layout the catalogue kept, or parsed afresh when there is none or the file has
// changed since. A changed file may have been turned as well: its orientation is read afresh too.
Result<std::unique_ptr<RawFile>> open_raw(const CatalogEntry& entry, uint16_t& orientation) {
  if (auto kept = RawFile::open_unchanged(entry.path, entry.raw_layout)) return kept;
  auto opened = RawFile::open(entry.path);
  if (!opened) return Error(opened.error());  // "open: ..." or "no decoder: ..."
  if (entry.raw_layout) {
    auto metadata = (*opened)->metadata();
    if (metadata) orientation = metadata->orientation.value_or(1);
  }
  return opened;
}

Result<PreviewImage> render_raw(const CatalogEntry& entry, const PreviewSpec& spec) {
  uint16_t orientation = entry.orientation;
  auto opened = open_raw(entry, orientation);
  if (!opened) return Error(opened.error());
  RawFile& file = **opened;

  using Getter = std::optional<EmbeddedImage> (RawFile::*)();
  const bool full = spec.kind == PreviewKind::Full;
  const std::array<Getter, 3> order =
      full ? std::array<Getter, 3>{&RawFile::embedded_full, &RawFile::embedded_preview, &RawFile::embedded_thumbnail}
           : std::array<Getter, 3>{&RawFile::embedded_thumbnail, &RawFile::embedded_preview, &RawFile::embedded_full};

  // Each getter is asked once; what it yields is kept until the best image is known.
  std::array<std::optional<EmbeddedImage>, 3> got;
  std::array<bool, 3> asked{};
  std::array<bool, 3> unusable{};  // obtained, but its data turned out not to decode
  for (;;) {
    // Choose as if decoding could not fail: the first image is the best until a strictly larger one comes;
    // stop at the first image for Full, or at one whose long side reaches the requested edge.
    int best = -1;
    uint32_t best_side = 0;
    for (int i = 0; i < 3; ++i) {
      if (!asked[i]) {
        got[i] = (file.*order[i])();
        asked[i] = true;
      }
      if (!got[i] || unusable[i]) continue;
      const uint32_t side = std::max(got[i]->width, got[i]->height);
      if (best < 0 || side > best_side) {
        best = i;
        best_side = side;
      }
      if (full || side >= spec.long_edge) break;
    }
    if (best < 0) return Error("no embedded preview");
    const EmbeddedImage& image = *got[best];
    if (image.jpeg.empty()) {
      auto picture = scaled_bitmap(image.bitmap, spec);
      if (picture) return finish(std::move(*picture), image.width, image.height, orientation);
    } else {
      PreviewSink sink(spec);
      auto picture = sink.finish(decode_jpeg_rows(image.jpeg, PreviewSink::options(spec), sink));
      if (picture) return finish(std::move(*picture), sink.full_width, sink.full_height, orientation);
    }
    // That image does not decode after all: it counts as nothing, and the choice is made again.
    unusable[best] = true;
  }
}

}  // namespace

Result<PreviewImage> render_preview(const CatalogEntry& entry, const PreviewSpec& spec) {
  const bool raw = entry.is_raw || extension_in(entry.path, k_raw_extensions);
  return raw ? render_raw(entry, spec) : render_jpeg(entry, spec);
}

}  // namespace pictrail::engine
