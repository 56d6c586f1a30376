// JPEG decoding and encoding over libjpeg-turbo.
//
// Decoding gives gray8 for greyscale files and rgb8 for every other kind (YCbCr, RGB, CMYK and YCCK are
// converted). It may shrink the picture while decoding (DCT scaling, by a factor M/8) when the caller says
// how long the longer side must stay: that skips most of the inverse transform and colour conversion of a
// large photo that is about to be scaled down anyway.
//
// Bad input gives an error, never a partial picture: a truncated file, corrupt entropy data, a declared
// size above k_max_image_pixels (refused before anything is allocated) or a progressive file with an
// absurd number of scans. Harmless oddities that every viewer accepts (stray bytes between markers) are
// tolerated. Errors carry the library's own text, without a prefix: callers say what failed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/result.h"
#include "engine/file_bytes.h"
#include "engine/image.h"

namespace pictrail::engine {

struct JpegHeader {
  uint32_t width = 0;  // full size, as the file declares it
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::rgb8;  // what decoding gives: gray8 for one-component files
};

struct JpegDecodeOptions {
  // 0: decode at full size. Otherwise the decoder may shrink the picture by DCT scaling as long as its
  // longer side stays at least this long (a caller that scales to a long edge L passes L, and its own filter
  // makes the rest of the way).
  uint32_t min_long_edge = 0;
};

// Reads only the header.
Result<JpegHeader> read_jpeg_header(std::span<const uint8_t> bytes);

// The size that decoding gives for a picture of `width` x `height` under `options` (the full size, or the
// scaled size that the DCT scaling picks).
Size jpeg_decoded_size(uint32_t width, uint32_t height, const JpegDecodeOptions& options);

Result<Image> decode_jpeg(std::span<const uint8_t> bytes, const JpegDecodeOptions& options = {});

// Decodes a file. Errors begin with the quoted path: "\"/photos/a.jpg\": No such file or directory".
Result<Image> decode_jpeg_file(const std::filesystem::path& path, const JpegDecodeOptions& options = {});

// What decoding will deliver.
struct JpegFrame {
  uint32_t width = 0;  // as decoded, after any DCT scaling
  uint32_t height = 0;
  uint32_t full_width = 0;  // as the file declares it
  uint32_t full_height = 0;
  PixelLayout layout = PixelLayout::rgb8;
};

// Receives a picture row by row while it is decoded, so that a consumer (a resampler) never needs the
// whole decoded picture in memory.
class JpegRowSink {
 public:
  // At most this many rows are requested before they are announced as ready.
  static constexpr uint32_t k_max_rows_at_once = 16;

  virtual ~JpegRowSink() = default;
  // Called once, before any row. An error stops the decoding and is returned by decode_jpeg_rows.
  virtual Status begin(const JpegFrame& frame) = 0;
  // Where to decode row y: width x bytes-per-pixel bytes that stay valid until the row is announced.
  virtual uint8_t* row_buffer(uint32_t y) = 0;
  // Rows [y, y + count) are decoded into their buffers; rows come top to bottom.
  virtual void rows_ready(uint32_t y, uint32_t count) = 0;
};

// Decodes into the sink. Every row is delivered before a successful return; after an error the rows
// delivered so far must be ignored.
Status decode_jpeg_rows(std::span<const uint8_t> bytes, const JpegDecodeOptions& options, JpegRowSink& sink);

// The same, reading the file as it goes rather than whole (markers the decoder skips, such as large
// embedded previews, are not even read). A file that cannot be opened or read gives the system's text
// with the path, "\"/photos/a.jpg\": No such file or directory"; a file that does not decode gives the
// library's text.
Status decode_jpeg_file_rows(const std::filesystem::path& path, const JpegDecodeOptions& options, JpegRowSink& sink);

// Encodes a gray8 or rgb8 picture at `quality` (1 to 100; the previews use 82), with 4:2:0 chroma
// subsampling for colour. `reserve` is a guess of the output's size in bytes (0: the library's guess).
Result<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality, size_t reserve = 0);

}  // namespace pictrail::engine
