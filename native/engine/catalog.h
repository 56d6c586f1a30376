// The photo catalogue of a folder: the RAW and JPEG files at its top level, each with the capture time,
// camera and orientation read from RAW metadata, in capture-time order. A photo's position in the list is
// its identity everywhere else.
//
// The catalogue never fails as a whole: an unreadable folder gives an empty list, and a RAW file whose
// metadata cannot be read is listed with the reason in `error`. JPEG files are listed without being opened.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/image.h"

namespace pictrail::engine {

struct RawLayout;  // raw_decoder.h

struct CatalogEntry {
  // Seconds since 1970-01-01 00:00:00, reading the EXIF capture date and time as if it were UTC, plus the
  // sub-second fraction. Absent for JPEG files and RAW files without a usable date.
  std::optional<double> capture_time;
  std::filesystem::path path;  // the folder as given, joined with the file name
  std::string camera;          // "Canon EOS R5": make and model, or empty
  // Why the RAW metadata could not be read: "open: ", "no decoder: " or "metadata: " and the cause.
  std::optional<std::string> error;
  std::optional<Size> pixel_size;  // never filled by the catalogue; readers treat it as absent
  uint16_t orientation = 1;        // EXIF Orientation as the file states it (1 to 8 when well formed)
  bool is_raw = false;             // the extension is in k_raw_extensions
  // Where a RAW file's embedded images lie, read with its metadata, so that its previews need not parse
  // the file again. Absent for JPEG files and RAW files whose metadata could not be read.
  std::shared_ptr<const RawLayout> raw_layout;
};

// The list of an open folder, shared read-only between the session, the prefetcher and the renders.
using PhotoList = std::shared_ptr<const std::vector<CatalogEntry>>;

inline constexpr std::array<std::string_view, 11> k_raw_extensions = {"cr2", "cr3", "nef", "nrw", "arw", "raf",
                                                                      "dng", "rw2", "orf", "pef", "srw"};
inline constexpr std::array<std::string_view, 2> k_jpeg_extensions = {"jpg", "jpeg"};

// The supported photos at the top level of `folder`, in catalogue order. Never fails: a folder that is
// missing or cannot be listed gives an empty list. Reads the RAW metadata in parallel on the process-wide
// pool and blocks until every entry is built.
std::vector<CatalogEntry> list_photos(const std::filesystem::path& folder);

// A regular file (links followed) whose extension is in the RAW or the JPEG list.
bool is_supported_photo(const std::filesystem::path& path);

// The file name's extension, lower-cased, equals one entry of `list`. Names without a dot, names whose
// only dot is the first character (".cr2"), "." and ".." have no extension; a trailing dot gives an empty
// one, which matches nothing; an extension that is not valid UTF-8 matches nothing.
bool extension_in(const std::filesystem::path& path, std::span<const std::string_view> list);

// The entry of one file; never fails. RAW files are opened once and released before returning; what their
// previews need is kept in `raw_layout`.
CatalogEntry read_photo_metadata(const std::filesystem::path& path);

// "2024:03:05 14:07:09" with sub-seconds "25" gives 1709647629.25. Absent when the date is absent or
// malformed. No piece is range-checked: month 13 of 2024 is January 2025.
std::optional<double> parse_exif_datetime(std::optional<std::string_view> date,
                                          std::optional<std::string_view> sub_seconds);

// Catalogue order, a strict less-than: timed photos first by ascending time, then untimed ones; ties and
// untimed photos by path, compared component by component as UTF-8 bytes.
bool photo_order(const CatalogEntry& a, const CatalogEntry& b);

}  // namespace pictrail::engine
