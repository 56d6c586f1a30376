// The camera RAW decoder: a small layer over LibRaw, with Exiv2 as a second lister of embedded images.
//
// LibRaw decides whether a file is a RAW file it knows (its refusal is "no decoder"), and gives the
// camera's make and model in its cleaned form ("Sony" for "SONY", the model without the maker's name)
// and, through its EXIF parser callback, DateTimeOriginal, SubSecTimeOriginal and Orientation exactly as
// the file states them. It also lists the images the camera embedded, with where they lie in the file.
//
// One parse gives all of it, and the catalogue keeps the result with the photo as a RawLayout: a preview
// then reads just the bytes of the image it wants (a JPEG as it lies in the file) without parsing the file
// again. Only images that LibRaw must convert (bitmaps stored pixel by pixel) need LibRaw once more.
//
// The listed images are mapped onto three getters by their stated size, smallest first:
//   one image           the preview
//   two images          the smaller is the thumbnail, the larger the preview
//   three or more       the smallest is the thumbnail, the largest the full-size image, and the preview is
//                       the largest of the others (the next smaller one when it cannot be read)
// An image is listed only when its data lies within the file (with LibRaw's own allowance of 16 KiB past
// the end), so a file whose largest image is cut off still gives its intact thumbnail and preview. When
// LibRaw lists nothing as large as a display preview, Exiv2's list adds the JPEG images it finds that
// LibRaw does not know (a Pentax preview in the maker notes, say).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/image.h"

namespace pictrail::engine {

struct RawMetadata {
  std::optional<std::string> date_time_original;     // "2024:03:05 14:07:09", as stated
  std::optional<std::string> sub_sec_time_original;  // "25"
  std::optional<uint16_t> orientation;               // of the first image directory
  std::string make;                                  // cleaned: "Sony"; may be empty
  std::string model;                                 // without the maker: "ILCE-7M4"; may be empty
};

// Where one embedded image lies in its file.
struct EmbeddedImageRef {
  enum class Kind : uint8_t {
    jpeg,       // the `length` bytes at `offset` are a JPEG stream
    converted,  // LibRaw reads and converts it: number `index` of its list
  };
  Kind kind = Kind::jpeg;
  uint32_t width = 0;  // as the file states them
  uint32_t height = 0;
  uint64_t offset = 0;
  uint32_t length = 0;
  int index = -1;
  bool operator==(const EmbeddedImageRef&) const = default;
};

// What a preview needs of a RAW file, read once when it is opened: its embedded images, and the size and
// modification time the file had then. A file that has changed since is parsed afresh.
struct RawLayout {
  uint64_t file_size = 0;
  int64_t modified_ns = 0;
  std::vector<EmbeddedImageRef> images;  // smallest first
  bool operator==(const RawLayout&) const = default;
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
  // Opens the file and parses it. Errors carry their stage: "open: " and the system's text when the file
  // cannot be opened, "no decoder: " and the decoder's text when no decoder accepts it.
  static Result<std::unique_ptr<RawFile>> open(const std::filesystem::path& path);
  // Opens the file to read the images of a layout kept from an earlier parse, without parsing it again.
  // Nothing when the file cannot be opened or its size or modification time differ from the layout's.
  static std::unique_ptr<RawFile> open_unchanged(const std::filesystem::path& path,
                                                 std::shared_ptr<const RawLayout> layout);
  ~RawFile();
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;
  RawFile(RawFile&&) = delete;
  RawFile& operator=(RawFile&&) = delete;

  // Read while parsing, so it cannot fail afterwards; an error would read "metadata: ...". A file opened
  // with a kept layout was not parsed and has none: "metadata: not read".
  Result<RawMetadata> metadata() const;
  const std::shared_ptr<const RawLayout>& layout() const;

  // Each yields nothing when the file has no such image or it cannot be read.
  std::optional<EmbeddedImage> embedded_thumbnail();
  std::optional<EmbeddedImage> embedded_preview();
  std::optional<EmbeddedImage> embedded_full();

 private:
  struct State;
  explicit RawFile(std::unique_ptr<State> state);
  std::optional<EmbeddedImage> load(size_t index);
  std::unique_ptr<State> state_;
};

// Reads an embedded image as Exiv2 hands it over: a JPEG as it is, or a TIFF holding one strip of JPEG
// data (unwrapped) or uncompressed 8-bit RGB (read into a bitmap). Nothing for any other content.
std::optional<EmbeddedImage> read_embedded_image(std::span<const uint8_t> bytes);

}  // namespace pictrail::engine
