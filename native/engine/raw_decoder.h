// The camera RAW decoder: a small layer over LibRaw and Exiv2.
//
// LibRaw decides whether a file is a RAW file it knows (its refusal is "no decoder"), and gives the
// camera's make and model in its cleaned form ("Sony" for "SONY", the model without the maker's name)
// and, through its EXIF parser callback, DateTimeOriginal, SubSecTimeOriginal and Orientation exactly as
// the file states them. Exiv2 lists the images that the camera embedded; LibRaw's own thumbnail is the
// fallback where Exiv2 offers no usable one.
//
// The embedded images are mapped onto three getters by size, smallest first, counting only those that can
// be read as a JPEG or an 8-bit RGB bitmap (Exiv2 gives DNG previews as a JPEG wrapped in a TIFF: it is
// unwrapped):
//   one image           the preview
//   two images          the smaller is the thumbnail, the larger the preview
//   three or more       the smallest is the thumbnail, the largest the full-size image, and the preview is
//                       the largest of the others (the next smaller one when it cannot be read)
// and LibRaw's thumbnail serves as the preview when no Exiv2 image can be read.
//
// A RawFile holds the file open only as long as it lives; users open one per use and drop it before
// returning.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/image.h"
#include "engine/result.h"

namespace pictrail::engine {

struct RawMetadata {
  std::optional<std::string> date_time_original;     // "2024:03:05 14:07:09", as stated
  std::optional<std::string> sub_sec_time_original;  // "25"
  std::optional<uint16_t> orientation;               // of the first image directory
  std::string make;                                  // cleaned: "Sony"; may be empty
  std::string model;                                 // without the maker: "ILCE-7M4"; may be empty
};

// One image that the camera embedded: JPEG bytes, or a picture already in memory.
struct EmbeddedImage {
  uint32_t width = 0;  // as stored, before any decoding
  uint32_t height = 0;
  std::vector<uint8_t> jpeg;  // the encoded picture when it is a JPEG
  Image bitmap;               // otherwise the picture itself, rgb8
};

class RawFile {
 public:
  // Opens the file and finds a decoder. Errors carry their stage: "open: " and the system's text when
  // the file cannot be opened, "no decoder: " and the decoder's text when no decoder accepts it.
  static Result<std::unique_ptr<RawFile>> open(const std::filesystem::path& path);
  ~RawFile();
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;
  RawFile(RawFile&&) = delete;
  RawFile& operator=(RawFile&&) = delete;

  // Read while opening, so it cannot fail afterwards; an error would read "metadata: ...".
  Result<RawMetadata> metadata() const;

  // Each yields nothing when the file has no such image or it cannot be read.
  std::optional<EmbeddedImage> embedded_thumbnail();
  std::optional<EmbeddedImage> embedded_preview();
  std::optional<EmbeddedImage> embedded_full();

 private:
  struct State;
  explicit RawFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Reads an embedded image as Exiv2 hands it over: a JPEG as it is, or a TIFF holding one strip of JPEG
// data (unwrapped) or uncompressed 8-bit RGB (read into a bitmap). Nothing for any other content.
std::optional<EmbeddedImage> read_embedded_image(std::span<const uint8_t> bytes);

}  // namespace pictrail::engine
