// Test helpers: the shared fixture photos, decoded. JPEG through the engine's decoder; PNG through libpng,
// which only the tests link.
#pragma once

#include <png.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/result.h"
#include "engine/image.h"
#include "engine/jpeg_codec.h"

namespace pictrail::engine::testing {

inline std::string face_fixture(const std::string& name) {
  return std::string(PICTRAIL_FIXTURES_DIR) + "/faces/" + name;
}

// An 8-bit RGB or grey PNG without interlacing, as an rgb8 Image.
inline Result<Image> read_png(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    return Error("png \"" + path + "\": " + png.message);
  }
  png.format = PNG_FORMAT_RGB;
  Image image(png.width, png.height, PixelLayout::rgb8);
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return Error("png \"" + path + "\": " + png.message);
  }
  return image;
}

// A fixture photo by file name (".png" or JPEG).
inline Result<Image> read_face_fixture(const std::string& name) {
  const std::string path = face_fixture(name);
  if (name.size() > 4 && name.substr(name.size() - 4) == ".png") return read_png(path);
  return decode_jpeg_file(path);
}

}  // namespace pictrail::engine::testing
