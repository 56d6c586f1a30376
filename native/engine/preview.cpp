#include "engine/preview.h"

#include <algorithm>
#include <array>
#include <optional>

#include "engine/file_bytes.h"
#include "engine/jpeg_codec.h"
#include "engine/raw_decoder.h"
#include "engine/resample.h"

namespace pictrail::engine {

Image apply_orientation(Image image, uint16_t orientation) {
  switch (orientation) {
    case 2: return flip_horizontal(image);
    case 3: return rotate_180(image);
    case 4: return flip_vertical(image);
    case 5: return flip_horizontal(rotate_90(image));
    case 6: return rotate_90(image);
    case 7: return flip_horizontal(rotate_270(image));
    case 8: return rotate_270(image);
    default: return image;
  }
}

namespace {

// Each rendering thread keeps one resampler: its weight tables repeat from photo to photo.
Resampler& thread_resampler() {
  thread_local Resampler resampler;
  return resampler;
}

// Feeds the rows of a JPEG being decoded straight into the resampler, so that the full-size picture is
// never in memory at once.
class ResamplingSink final : public JpegRowSink {
 public:
  ResamplingSink(Resampler& resampler, Size target) : resampler_(resampler) {
    picture.width = target.width;
    picture.height = target.height;
  }

  Status begin(uint32_t width, uint32_t height, PixelLayout layout) override {
    // A grey picture is scaled as grey and widened to RGB afterwards: the same result as widening first,
    // for a third of the work.
    picture.layout = layout;
    return resampler_.start_rows({width, height}, layout, picture, Filter::lanczos3);
  }
  uint8_t* row_buffer(uint32_t y) override { return resampler_.source_row_buffer(y); }
  void rows_ready(uint32_t /*y*/, uint32_t count) override { resampler_.source_rows_ready(count); }

  Image picture;

 private:
  Resampler& resampler_;
};

// The source picture of a render: JPEG bytes to decode, or a picture already in memory.
struct Source {
  uint32_t width = 0;  // full size, before any scaling
  uint32_t height = 0;
  std::span<const uint8_t> jpeg;
  const Image* bitmap = nullptr;
};

// Scales the source down to the spec (never up) and turns it into rgb8. Scaling uses the decoder's DCT
// scaling while at least twice the target's long edge remains, then always ends with Lanczos3 to the
// exact size.
Result<Image> scaled_picture(const Source& source, const PreviewSpec& spec) {
  const uint32_t m = std::max(source.width, source.height);
  const bool shrink = spec.kind != PreviewKind::Full && m > spec.long_edge;
  if (!shrink) {
    if (source.bitmap) return to_rgb8(*source.bitmap);
    auto decoded = decode_jpeg(source.jpeg);
    if (!decoded) return Error(decoded.error());
    return to_rgb8(std::move(*decoded));
  }
  const Size target = fit_long_edge(source.width, source.height, spec.long_edge);
  Resampler& resampler = thread_resampler();
  if (source.bitmap) {
    // A grey bitmap would be refused by the resampler: widen it first so that the preview still respects
    // its long edge.
    const Image rgb = to_rgb8(*source.bitmap);
    auto scaled = resampler.resize(rgb, target.width, target.height, Filter::lanczos3);
    if (!scaled) return Error(scaled.error());
    return std::move(*scaled);
  }
  ResamplingSink sink(resampler, target);
  JpegDecodeOptions options;
  options.min_long_edge = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{spec.long_edge} * 2, UINT32_MAX));
  if (auto status = decode_jpeg_rows(source.jpeg, options, sink); !status) {
    (void)resampler.finish_rows();  // leaves the resampler ready for the next picture
    return Error(status.error());
  }
  if (auto status = resampler.finish_rows(); !status) return Error(status.error());
  return to_rgb8(std::move(sink.picture));
}

PreviewImage finish(Image picture, const Source& source, uint16_t orientation) {
  const bool swapped = orientation >= 5 && orientation <= 8;
  PreviewImage preview;
  preview.pixels = std::make_shared<const Image>(apply_orientation(std::move(picture), orientation));
  preview.source_width = swapped ? source.height : source.width;
  preview.source_height = swapped ? source.width : source.height;
  return preview;
}

Result<PreviewImage> render_jpeg(const CatalogEntry& entry, const PreviewSpec& spec) {
  auto bytes = read_file_bytes(entry.path);
  if (!bytes) return Error("jpeg decode: " + bytes.error());
  auto header = read_jpeg_header(*bytes);
  if (!header) return Error("jpeg decode: " + header.error());
  const Source source{header->width, header->height, *bytes, nullptr};
  auto picture = scaled_picture(source, spec);
  if (!picture) return Error("jpeg decode: " + picture.error());
  return finish(std::move(*picture), source, entry.orientation);
}

Result<PreviewImage> render_raw(const CatalogEntry& entry, const PreviewSpec& spec) {
  auto opened = RawFile::open(entry.path);
  if (!opened) return Error(opened.error());  // "open: ..." or "no decoder: ..."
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
    const Source source{image.width, image.height, image.jpeg, image.jpeg.empty() ? &image.bitmap : nullptr};
    auto picture = scaled_picture(source, spec);
    if (picture) return finish(std::move(*picture), source, entry.orientation);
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
