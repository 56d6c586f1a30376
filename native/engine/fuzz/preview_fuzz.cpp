// Fuzzes what reads files from the user's folders: the metadata read of a RAW file and the rendering of
// previews from RAW and JPEG files, plus the in-memory readers under them.
//
// The first byte of an input chooses the file's extension (and so the path through the engine) and the
// preview size; the rest is the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

#include "engine/catalog.h"
#include "engine/jpeg_codec.h"
#include "engine/preview.h"
#include "engine/raw_decoder.h"

using namespace pictrail::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const k_extensions[] = {"jpg", "dng", "cr3", "nef", "arw", "cr2", "raf", "rw2", "pef", "orf"};
  const uint8_t choice = data[0];
  const std::span<const uint8_t> bytes(data + 1, size - 1);

  // In memory first: the JPEG decoder with and without DCT scaling, and the embedded-image reader.
  (void)decode_jpeg(bytes, {choice & 0x80 ? 512u : 0u});
  (void)read_embedded_image(bytes);

  static const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::filesystem::path path =
      folder / ("pictrail-fuzz-" + std::to_string(::getpid()) + "." + k_extensions[choice % std::size(k_extensions)]);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const CatalogEntry entry = read_photo_metadata(path);
  const PreviewSpec specs[] = {k_thumb_spec, k_display_spec, {PreviewKind::Full, 0}, {PreviewKind::Thumb, 16}};
  (void)render_preview(entry, specs[(choice >> 4) & 3]);
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return 0;
}
