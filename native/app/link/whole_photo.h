// Whether a photo file has arrived whole, judged by its own structure rather than by time: a copy that was
// interrupted and resumed later (a camera's transfer after a dropped link) leaves a closed, settled file
// that is only the first part of a photo.
//
// - JPEG: its markers walked from SOI, each segment skipped by its length (so the markers of a thumbnail
//   inside an APP segment do not count) and each scan's entropy-coded data read to the next marker, up to
//   the main image's EOI. Bytes after that EOI (an appended clip) are allowed.
// - PNG: its chunks walked by their lengths up to a whole IEND chunk.
// - WebP: the RIFF header's size fits in the file.
// - HEIC/HEIF (ISO base media): every top-level box fits in the file, and so does every item extent that
//   the meta box's item locations place in the file.
// - TIFF (classic and BigTIFF): every IFD, every out-of-line value and every strip or tile fits in the file
//   (the IFD chain, sub-IFDs and the EXIF IFD).
// The type is told by the file's first bytes, not by its name; anything else is never whole.
#pragma once

#include <filesystem>
#include <string_view>

namespace pictrail::app {

enum class Wholeness {
  whole,
  incomplete,  // cut short, or of no type we know
  unreadable,  // cannot be opened or is not a regular file: the upload itself says why
};

Wholeness photo_wholeness(const std::filesystem::path& path);

// The same judgement over bytes in memory; unreadable never comes back.
Wholeness photo_bytes_wholeness(std::string_view bytes);

}  // namespace pictrail::app
