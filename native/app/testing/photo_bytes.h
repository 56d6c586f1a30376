// Test support: the smallest files of each watched photo type whose structure is whole (nothing in them
// decodes to a picture), with a payload of `size` pattern bytes, so that a test can tell a whole photo from
// one cut anywhere, and see a misplaced part in what was uploaded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/testing/temp_dir.h"

namespace pictrail::app {

inline std::string big_endian(uint64_t value, size_t width) {
  std::string out(width, '\0');
  for (size_t i = 0; i < width; ++i) out[width - 1 - i] = static_cast<char>(value >> (8 * i));
  return out;
}

inline std::string little_endian(uint64_t value, size_t width) {
  std::string out(width, '\0');
  for (size_t i = 0; i < width; ++i) out[i] = static_cast<char>(value >> (8 * i));
  return out;
}

// A JPEG segment: marker, length, content.
inline std::string jpeg_segment(unsigned char marker, std::string_view content) {
  return std::string("\xFF") + static_cast<char>(marker) + big_endian(content.size() + 2, 2) + std::string(content);
}

// Entropy-coded data as an encoder writes it: every 0xFF followed by a stuffed zero, a restart marker
// every 4,096 bytes.
inline std::string entropy_data(size_t size, unsigned seed) {
  std::string out;
  const std::string bytes = pattern_bytes(size, seed);
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += bytes[i];
    if (bytes[i] == '\xFF') out += '\0';
    if (i % 4096 == 4095) out += std::string("\xFF") + static_cast<char>(0xD0 + (i / 4096) % 8);
  }
  return out;
}

// SOI, an APP1 segment holding a whole thumbnail JPEG (with its own SOI and EOI), a quantisation table,
// a frame header, one scan of `size` bytes of data and EOI.
struct JpegParts {
  std::string head;      // SOI up to the scan's data, thumbnail included
  size_t thumbnail_end;  // just past the thumbnail's EOI
  std::string scan_data;
  std::string eoi = "\xFF\xD9";
  std::string whole() const { return head + scan_data + eoi; }
};

inline JpegParts jpeg_parts(size_t size, unsigned seed = 1) {
  const std::string thumbnail =
      "\xFF\xD8" + jpeg_segment(0xDA, std::string(10, '\1')) + entropy_data(300, seed + 1) + "\xFF\xD9";
  const std::string exif = std::string("Exif\0\0", 6) + std::string(20, '\0');
  JpegParts parts;
  parts.head = "\xFF\xD8" + jpeg_segment(0xE1, exif + thumbnail);
  parts.thumbnail_end = 2 + 4 + exif.size() + thumbnail.size();
  parts.head += jpeg_segment(0xDB, std::string(65, '\2')) + jpeg_segment(0xC0, std::string(15, '\3')) +
                jpeg_segment(0xDA, std::string(10, '\4'));
  parts.scan_data = entropy_data(size, seed);
  return parts;
}

inline std::string whole_jpeg(size_t size, unsigned seed = 1) { return jpeg_parts(size, seed).whole(); }

inline std::string png_chunk(std::string_view type, std::string_view data) {
  return big_endian(data.size(), 4) + std::string(type) + std::string(data) + std::string(4, '\0');  // CRC unchecked
}

inline std::string whole_png(size_t size, unsigned seed = 1) {
  return "\x89PNG\r\n\x1A\n" + png_chunk("IHDR", std::string(13, '\1')) + png_chunk("IDAT", pattern_bytes(size, seed)) +
         png_chunk("IEND", "");
}

inline std::string whole_webp(size_t size, unsigned seed = 1) {
  const std::string chunk = "VP8 " + little_endian(size, 4) + pattern_bytes(size, seed) + std::string(size % 2, '\0');
  return "RIFF" + little_endian(4 + chunk.size(), 4) + "WEBP" + chunk;
}

inline std::string iso_box(std::string_view type, std::string_view content) {
  return big_endian(content.size() + 8, 4) + std::string(type) + std::string(content);
}

// ftyp, meta (handler and item locations: one item of `size` bytes in the mdat box), mdat.
inline std::string whole_heif(size_t size, unsigned seed = 1) {
  const std::string ftyp = iso_box("ftyp", std::string("heic") + big_endian(0, 4) + "mif1heic");
  const std::string hdlr = iso_box("hdlr", std::string(8, '\0') + "pict" + std::string(13, '\0'));
  // Version 1: offsets and lengths of 4 bytes, no base offset, no index; one item with one extent.
  auto iloc_for = [&](uint64_t offset) {
    return iso_box("iloc", std::string("\1\0\0\0", 4) + "\x44" + std::string("\0", 1) + big_endian(1, 2) +
                               big_endian(1, 2) + big_endian(0, 2) + big_endian(0, 2) + big_endian(1, 2) +
                               big_endian(offset, 4) + big_endian(size, 4));
  };
  auto meta_for = [&](uint64_t offset) { return iso_box("meta", std::string(4, '\0') + hdlr + iloc_for(offset)); };
  const uint64_t data_at = ftyp.size() + meta_for(0).size() + 8;
  return ftyp + meta_for(data_at) + iso_box("mdat", pattern_bytes(size, seed));
}

// A little-endian TIFF: header, one IFD whose strip (`size` bytes) lies after it, with an out-of-line
// value (a description) between them.
inline std::string whole_tiff(size_t size, unsigned seed = 1) {
  const std::string description = "a photo of something";
  const uint64_t ifd_at = 8, fields = 3;
  const uint64_t description_at = ifd_at + 2 + fields * 12 + 4;
  const uint64_t strip_at = description_at + description.size();
  auto field = [](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    return little_endian(tag, 2) + little_endian(type, 2) + little_endian(count, 4) + little_endian(value, 4);
  };
  return "II" + little_endian(42, 2) + little_endian(ifd_at, 4) + little_endian(fields, 2) +
         field(270, 2, description.size(), description_at) + field(273, 4, 1, strip_at) + field(279, 4, 1, size) +
         little_endian(0, 4) + description + pattern_bytes(size, seed);
}

}  // namespace pictrail::app
