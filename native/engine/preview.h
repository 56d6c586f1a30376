// Preview rendering: an upright 8-bit RGB picture of a photo with a requested long edge. A RAW file gives
// the best image its camera embedded (never a RAW development); a JPEG file is decoded. The picture is
// scaled down with the Lanczos3 filter, never up, and turned upright by the photo's EXIF orientation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "base/result.h"
#include "engine/catalog.h"
#include "engine/image.h"

namespace pictrail::engine {

enum class PreviewKind : uint32_t {
  Thumb = 0,    // scaled down to the long edge
  Display = 1,  // rendered exactly like Thumb
  Full = 2,     // the long edge is ignored, nothing is scaled; the RAW's full-size image is tried first
};

struct PreviewSpec {
  PreviewKind kind = PreviewKind::Thumb;
  uint32_t long_edge = 0;  // pixels of the longer side
};

// The application's two sizes.
inline constexpr PreviewSpec k_thumb_spec{PreviewKind::Thumb, 256};
inline constexpr PreviewSpec k_display_spec{PreviewKind::Display, 1600};

struct PreviewImage {
  std::shared_ptr<const Image> pixels;  // rgb8, upright; copies share it
  // The source picture's size before scaling (the embedded image chosen or the decoded JPEG), exchanged for
  // orientations 5 to 8 so that it describes the picture as shown.
  uint32_t source_width = 0;
  uint32_t source_height = 0;
};

// Renders without any cache. Errors: "open: ...", "no decoder: ...", "no embedded preview" (RAW) and
// "jpeg decode: ..." (JPEG).
Result<PreviewImage> render_preview(const CatalogEntry& entry, const PreviewSpec& spec);

// Turns a picture upright for an EXIF orientation: 2 mirrors left to right, 3 turns by 180 degrees,
// 4 mirrors top to bottom, 5 turns by 90 degrees clockwise then mirrors, 6 turns by 90 degrees clockwise,
// 7 turns by 270 degrees clockwise then mirrors, 8 turns by 270 degrees clockwise; every other value
// leaves it as it is.
Image apply_orientation(Image image, uint16_t orientation);

}  // namespace pictrail::engine
