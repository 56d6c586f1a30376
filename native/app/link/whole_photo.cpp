#include "app/link/whole_photo.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/regular_file.h"

namespace pictrail::app {

namespace {

// Reads a file, or bytes in memory, at given offsets. A file is read through one window of k_window bytes,
// so that walking a JPEG's entropy-coded data costs one pass over it, not a read per 0xFF byte.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : size_(bytes.size()), window_(bytes) {}
  Reader(int fd, uint64_t size) : fd_(fd), size_(size) {}

  uint64_t size() const { return size_; }
  bool fits(uint64_t at, uint64_t n) const { return at <= size_ && n <= size_ - at; }

  // The n bytes at `at`; false unless all of them are in the file.
  bool read(uint64_t at, void* out, size_t n) {
    if (!fits(at, n)) return false;
    if (!in_window(at, n)) {
      if (n > k_window) return read_direct(at, static_cast<char*>(out), n);
      if (!fill(at)) return false;
      if (!in_window(at, n)) return false;
    }
    std::memcpy(out, window_.data() + (at - window_at_), n);
    return true;
  }

  // An unsigned number of `width` bytes (1, 2, 4 or 8) at `at`, in the given byte order.
  std::optional<uint64_t> number(uint64_t at, size_t width, bool little_endian = false) {
    unsigned char bytes[8];
    if (width > sizeof bytes || !read(at, bytes, width)) return std::nullopt;
    uint64_t value = 0;
    for (size_t i = 0; i < width; ++i) value = value << 8 | bytes[little_endian ? width - 1 - i : i];
    return value;
  }

  // The offset of the first `byte` at or after `from`, or nothing before the end.
  std::optional<uint64_t> find(uint64_t from, unsigned char byte) {
    while (from < size_) {
      if (!in_window(from, 1) && !fill(from)) return std::nullopt;
      const char* start = window_.data() + (from - window_at_);
      const size_t left = window_.size() - (from - window_at_);
      if (const void* hit = std::memchr(start, byte, left)) return from + (static_cast<const char*>(hit) - start);
      from += left;
    }
    return std::nullopt;
  }

 private:
  static constexpr size_t k_window = size_t(256) << 10;

  bool in_window(uint64_t at, uint64_t n) const {
    return at >= window_at_ && at - window_at_ <= window_.size() && n <= window_.size() - (at - window_at_);
  }

  bool fill(uint64_t at) {
    if (fd_ < 0) return false;
    buffer_.resize(k_window);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(k_window, size_ - at));
    if (!read_direct(at, buffer_.data(), want)) return false;
    window_ = std::string_view(buffer_.data(), want);
    window_at_ = at;
    return true;
  }

  bool read_direct(uint64_t at, char* out, size_t n) const {
    if (fd_ < 0) return false;
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, out + got, n - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;  // an error, or a file cut shorter since it was measured
      got += static_cast<size_t>(r);
    }
    return true;
  }

  int fd_ = -1;
  uint64_t size_ = 0;
  std::string buffer_;
  std::string_view window_;
  uint64_t window_at_ = 0;
};

bool starts_with(Reader& r, uint64_t at, std::string_view magic) {
  std::string bytes(magic.size(), '\0');
  return r.read(at, bytes.data(), bytes.size()) && bytes == magic;
}

// Marker codes without a length: TEM and the restarts.
bool standalone_marker(unsigned char marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

bool jpeg_whole(Reader& r) {
  uint64_t at = 2;  // past SOI
  for (;;) {
    auto first = r.number(at, 1);
    if (!first || *first != 0xFF) return false;
    std::optional<uint64_t> marker;
    do {  // any number of 0xFF fill bytes before the code
      marker = r.number(++at, 1);
    } while (marker && *marker == 0xFF);
    if (!marker) return false;
    ++at;
    if (*marker == 0xD9) return true;  // the main image's EOI
    if (standalone_marker(static_cast<unsigned char>(*marker))) continue;
    if (*marker == 0x00 || *marker == 0xD8) return false;  // no marker here: not a JPEG we can follow
    auto length = r.number(at, 2);
    if (!length || *length < 2 || !r.fits(at, *length)) return false;
    at += *length;  // an APP segment's embedded thumbnail is skipped whole, its markers unseen
    if (*marker != 0xDA) continue;
    // A scan's entropy-coded data runs to the next marker: 0xFF followed by a code that is neither a
    // stuffed zero nor a restart.
    for (;;) {
      auto ff = r.find(at, 0xFF);
      if (!ff) return false;
      auto next = r.number(*ff + 1, 1);
      if (!next) return false;
      if (*next == 0x00 || (*next >= 0xD0 && *next <= 0xD7)) {
        at = *ff + 2;
        continue;
      }
      at = *ff;
      break;
    }
  }
}

bool png_whole(Reader& r) {
  uint64_t at = 8;  // past the signature
  for (;;) {
    auto length = r.number(at, 4);
    if (!length || *length > 0x7FFFFFFF) return false;
    const bool iend = starts_with(r, at + 4, "IEND");
    if (!r.fits(at, 12 + *length)) return false;  // length, type, data and CRC
    if (iend) return true;
    at += 12 + *length;
  }
}

bool webp_whole(Reader& r) {
  auto riff_size = r.number(4, 4, true);
  return riff_size && *riff_size >= 4 && r.fits(0, 8 + *riff_size);
}

// One box of ISO base media: where its content begins and where it ends.
struct Box {
  std::string type;
  uint64_t content = 0;
  uint64_t end = 0;
};

// The box at `at`, which must end by `limit`.
std::optional<Box> box_at(Reader& r, uint64_t at, uint64_t limit) {
  auto size = r.number(at, 4);
  Box box{std::string(4, '\0')};
  if (!size || !r.read(at + 4, box.type.data(), 4)) return std::nullopt;
  uint64_t header = 8;
  uint64_t length = *size;
  if (*size == 1) {
    auto large = r.number(at + 8, 8);
    if (!large) return std::nullopt;
    header = 16;
    length = *large;
  } else if (*size == 0) {
    length = limit - at;  // to the end of what holds it
  }
  if (length < header || at > limit || length > limit - at) return std::nullopt;
  box.content = at + header;
  box.end = at + length;
  return box;
}

// Every extent that the item locations place in this file fits in it.
bool item_extents_fit(Reader& r, const Box& iloc) {
  uint64_t at = iloc.content;
  auto field = [&](size_t width) -> std::optional<uint64_t> {
    if (width == 0) return 0;
    if (at + width > iloc.end) return std::nullopt;
    auto value = r.number(at, width);
    at += width;
    return value;
  };
  auto version = field(1);
  if (!version || *version > 2 || !field(3)) return false;
  auto sizes = field(1);
  auto more_sizes = field(1);
  if (!sizes || !more_sizes) return false;
  const size_t offset_size = *sizes >> 4, length_size = *sizes & 15, base_offset_size = *more_sizes >> 4;
  const size_t index_size = *version >= 1 ? *more_sizes & 15 : 0;
  for (size_t width : {offset_size, length_size, base_offset_size, index_size}) {
    if (width != 0 && width != 4 && width != 8) return false;
  }
  auto items = field(*version < 2 ? 2 : 4);
  if (!items) return false;
  for (uint64_t item = 0; item < *items; ++item) {
    if (!field(*version < 2 ? 2 : 4)) return false;
    uint64_t method = 0;
    if (*version >= 1) {
      auto packed = field(2);
      if (!packed) return false;
      method = *packed & 15;
    }
    auto reference = field(2);
    auto base = field(base_offset_size);
    auto extents = field(2);
    if (!reference || !base || !extents) return false;
    for (uint64_t e = 0; e < *extents; ++e) {
      auto index = field(index_size);
      auto offset = field(offset_size);
      auto length = field(length_size);
      if (!index || !offset || !length) return false;
      // Only extents at an offset in this file (not in the meta box's own data, not in another file).
      if (method != 0 || *reference != 0 || *length == 0) continue;
      if (*base > r.size() || *offset > r.size() - *base || !r.fits(*base + *offset, *length)) return false;
    }
  }
  return true;
}

bool iso_media_whole(Reader& r) {
  std::optional<Box> meta;
  for (uint64_t at = 0; at < r.size();) {
    auto box = box_at(r, at, r.size());
    if (!box) return false;
    if (box->type == "meta" && !meta) meta = box;
    at = box->end;
  }
  if (!meta) return false;  // every HEIF file has one; without it the file was cut before it
  for (uint64_t at = meta->content + 4; at < meta->end;) {  // past the full box's version and flags
    auto box = box_at(r, at, meta->end);
    if (!box) return false;
    if (box->type == "iloc") return item_extents_fit(r, *box);
    at = box->end;
  }
  return true;
}

// The size of one value of a TIFF field type; 0 for a type we do not know.
uint64_t tiff_type_size(uint64_t type) {
  switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
      return 1;  // BYTE, ASCII, SBYTE, UNDEFINED
    case 3:
    case 8:
      return 2;  // SHORT, SSHORT
    case 4:
    case 9:
    case 11:
    case 13:
      return 4;  // LONG, SLONG, FLOAT, IFD
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
      return 8;  // RATIONAL, SRATIONAL, DOUBLE, LONG8, SLONG8, IFD8
    default:
      return 0;
  }
}

bool tiff_whole(Reader& r) {
  const bool little = starts_with(r, 0, "II");
  auto version = r.number(2, 2, little);
  if (!version || (*version != 42 && *version != 43)) return false;
  const bool big = *version == 43;
  const size_t word = big ? 8 : 4;            // offsets and counts of fields
  const size_t count_size = big ? 8 : 2;      // the number of fields of an IFD
  const uint64_t entry_size = big ? 20 : 12;  // one field
  auto first = r.number(big ? 8 : 4, word, little);
  if (!first) return false;

  constexpr size_t k_most_ifds = 1024;
  std::vector<uint64_t> pending{*first};
  std::set<uint64_t> seen;
  while (!pending.empty()) {
    const uint64_t ifd = pending.back();
    pending.pop_back();
    if (ifd == 0 || !seen.insert(ifd).second) continue;
    if (seen.size() > k_most_ifds) return false;
    auto fields = r.number(ifd, count_size, little);
    if (!fields || *fields > r.size() / entry_size) return false;
    const uint64_t entries = ifd + count_size;
    if (!r.fits(entries, *fields * entry_size + word)) return false;

    std::vector<uint64_t> offsets[2], counts[2];  // strips, tiles
    for (uint64_t i = 0; i < *fields; ++i) {
      const uint64_t entry = entries + i * entry_size;
      auto tag = r.number(entry, 2, little);
      auto type = r.number(entry + 2, 2, little);
      auto count = r.number(entry + 4, big ? 8 : 4, little);
      if (!tag || !type || !count) return false;
      const uint64_t type_size = tiff_type_size(*type);
      if (type_size == 0) continue;
      if (*count > r.size() / type_size) return false;  // more values than the file could hold
      const uint64_t bytes = *count * type_size;
      uint64_t data = entry + (big ? 12 : 8);
      if (bytes > word) {
        auto at = r.number(data, word, little);
        if (!at || !r.fits(*at, bytes)) return false;
        data = *at;
      }
      const bool integers = type_size == 2 || type_size == 4 || *type == 16 || *type == 18;
      std::vector<uint64_t>* list = nullptr;
      if (*tag == 273) list = &offsets[0];                                 // StripOffsets
      if (*tag == 279) list = &counts[0];                                  // StripByteCounts
      if (*tag == 324) list = &offsets[1];                                 // TileOffsets
      if (*tag == 325) list = &counts[1];                                  // TileByteCounts
      if (*tag == 330 || *tag == 34665 || *tag == 34853) list = &pending;  // SubIFDs, the EXIF and the GPS IFD
      if (!list || !integers) continue;
      for (uint64_t v = 0; v < *count; ++v) {
        auto value = r.number(data + v * type_size, type_size, little);
        if (!value) return false;
        list->push_back(*value);
      }
    }
    for (int kind = 0; kind < 2; ++kind) {
      const size_t n = std::min(offsets[kind].size(), counts[kind].size());
      for (size_t i = 0; i < n; ++i) {
        if (!r.fits(offsets[kind][i], counts[kind][i])) return false;
      }
    }
    auto next = r.number(entries + *fields * entry_size, word, little);
    if (!next) return false;
    pending.push_back(*next);
  }
  return true;
}

Wholeness judge(Reader& r) {
  bool whole = false;
  if (starts_with(r, 0, "\xFF\xD8")) {
    whole = jpeg_whole(r);
  } else if (starts_with(r, 0, "\x89PNG\r\n\x1A\n")) {
    whole = png_whole(r);
  } else if (starts_with(r, 0, "RIFF") && starts_with(r, 8, "WEBP")) {
    whole = webp_whole(r);
  } else if (starts_with(r, 4, "ftyp")) {
    whole = iso_media_whole(r);
  } else if (starts_with(r, 0, "II") || starts_with(r, 0, "MM")) {
    whole = tiff_whole(r);
  }
  return whole ? Wholeness::whole : Wholeness::incomplete;
}

}  // namespace

Wholeness photo_wholeness(const std::filesystem::path& path) {
  RegularFile file(path);
  if (!file.is_open()) return Wholeness::unreadable;
  Reader reader(file.fd(), static_cast<uint64_t>(file.status().st_size));
  return judge(reader);
}

Wholeness photo_bytes_wholeness(std::string_view bytes) {
  Reader reader(bytes);
  return judge(reader);
}

}  // namespace pictrail::app
