// Test and benchmark photos: camera-like JPEGs with EXIF, and DNG files that LibRaw and Exiv2 both open,
// holding a tiny raw image and three embedded JPEGs (a 160 x 120 thumbnail, a 1620 x 1080 preview and a
// full-size image) with chosen capture time, orientation and camera.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "engine/image.h"

namespace pictrail::fixtures {

using engine::Image;
using engine::Size;

struct CameraMetadata {
  std::string make = "Canon";
  std::string model = "Canon EOS R5";
  std::optional<std::string> date_time_original = "2024:03:05 14:07:09";
  std::optional<std::string> sub_sec_time_original = "25";
  std::optional<uint16_t> orientation = 1;
};

// The embedded images of a DNG, already encoded. An empty one is left out of the file.
struct DngImages {
  std::vector<uint8_t> thumbnail;
  std::vector<uint8_t> preview;
  std::vector<uint8_t> full;
};

struct DngSizes {
  Size thumbnail{160, 120};  // the photo is fitted inside, with black bars, as cameras do
  Size preview{1620, 1080};  // the photo is fitted inside (its long edge becomes 1620)
  int quality = 90;
};

// A camera-like picture: soft shapes and gradients, fine texture and sensor grain, so that it compresses
// like a real photo. The same seed gives the same picture.
Image synthetic_photo(uint32_t width, uint32_t height, uint32_t seed = 1);

// A photo from a JPEG file scaled to `size` (enlarged when needed) with sensor-like grain added, so that an
// enlarged picture still has detail to compress.
Result<Image> photo_from_file(const std::filesystem::path& jpeg, Size size, uint32_t seed = 1);

// Encodes the three embedded images from a photo; the full-size image is the photo itself.
Result<DngImages> encode_dng_images(const Image& photo, const DngSizes& sizes = {});

// The bytes of a DNG file holding the images and the metadata.
std::vector<uint8_t> build_dng(const DngImages& images, const CameraMetadata& metadata);

// A JPEG as cameras write it: the encoded picture with an EXIF block (make, model, orientation,
// DateTimeOriginal, SubSecTimeOriginal) in place of the JFIF header.
std::vector<uint8_t> with_exif(const std::vector<uint8_t>& jpeg, const CameraMetadata& metadata);

Result<std::vector<uint8_t>> encode_camera_jpeg(const Image& photo, const CameraMetadata& metadata, int quality = 92);

// The same picture as a progressive JPEG: its coefficients copied unchanged (no further loss) into the
// standard sequence of progressive scans, markers such as EXIF kept.
Result<std::vector<uint8_t>> make_progressive(const std::vector<uint8_t>& jpeg);

// A flat grey progressive 4:2:0 JPEG of any size in a few hundred kilobytes: like every progressive file, its
// decoding holds all of its coefficients at once (about 3 bytes per pixel).
std::vector<uint8_t> progressive_flat_jpeg(uint32_t width, uint32_t height);

Status write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Shortcuts for tests.
Status write_dng(const std::filesystem::path& path, const Image& photo, const CameraMetadata& metadata,
                 const DngSizes& sizes = {});

// "2024:03:05 14:07:09" moved on by `seconds` (for series of photos taken one after another).
std::string exif_time_plus(const std::string& exif_time, int64_t seconds);

}  // namespace pictrail::fixtures
