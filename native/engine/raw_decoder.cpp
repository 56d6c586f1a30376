#include "engine/raw_decoder.h"

#include <fcntl.h>
#include <libraw/libraw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <mutex>

#include "engine/jpeg_codec.h"

namespace pictrail::engine {

namespace {

void set_up_libraries_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::XmpParser::initialize();                // before any concurrent use
    Exiv2::enableBMFF(true);                       // CR3
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);  // the application writes no log of its own
  });
}

// What LibRaw's EXIF parser hands to our callback while it identifies a file.
struct ExifTexts {
  std::optional<std::string> date;         // from the EXIF directory
  std::optional<std::string> date_in_ifd;  // from an image directory, where some cameras also write it
  std::optional<std::string> sub_seconds;
  std::optional<uint16_t> orientation;
};

constexpr int k_type_ascii = 2;
constexpr int k_type_short = 3;
constexpr int k_type_long = 4;
constexpr int k_max_text = 64;  // longer than any date; a crafted length must not make us read megabytes

std::optional<std::string> read_text(LibRaw_abstract_datastream* stream, int type, int len) {
  if (type != k_type_ascii || len <= 0) return std::nullopt;
  char buffer[k_max_text + 1] = {};
  const int n = std::min(len, k_max_text);
  const int got = stream->read(buffer, 1, static_cast<size_t>(n));
  if (got <= 0) return std::nullopt;
  return std::string(buffer, strnlen(buffer, static_cast<size_t>(got)));
}

std::optional<uint16_t> read_short(LibRaw_abstract_datastream* stream, int type, unsigned order) {
  unsigned char b[4] = {};
  const bool little = order == 0x4949;
  if (type == k_type_short) {
    if (stream->read(b, 1, 2) != 2) return std::nullopt;
    return static_cast<uint16_t>(little ? b[0] | b[1] << 8 : b[0] << 8 | b[1]);
  }
  if (type == k_type_long) {
    if (stream->read(b, 1, 4) != 4) return std::nullopt;
    const uint32_t v = little ? b[0] | b[1] << 8 | b[2] << 16 | uint32_t{b[3]} << 24
                              : uint32_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3];
    return static_cast<uint16_t>(v);
  }
  return std::nullopt;
}

// Tags of the EXIF directory arrive as they are (0x9003); tags of image directories arrive with the
// directory's number in the upper bits (0x100112 for the first, 0x200112 for the second; Panasonic's
// first directory as 0x30112). The first value delivered is the first directory's.
void on_exif_tag(void* context, int tag, int type, int len, unsigned int order, void* stream, INT64 /*base*/) {
  auto* texts = static_cast<ExifTexts*>(context);
  auto* s = static_cast<LibRaw_abstract_datastream*>(stream);
  const int plain = tag & 0xFFFF;
  const bool in_exif_directory = tag == plain;
  if (plain == 0x9003) {
    auto& slot = in_exif_directory ? texts->date : texts->date_in_ifd;
    if (!slot) slot = read_text(s, type, len);
  } else if (plain == 0x9291 && in_exif_directory) {
    if (!texts->sub_seconds) texts->sub_seconds = read_text(s, type, len);
  } else if (plain == 0x0112) {
    if (!texts->orientation) texts->orientation = read_short(s, type, order);
  }
}

// LibRaw reports damaged data on the standard error stream by default; we report through results only.
void ignore_data_error(void*, const char*, int) {}

std::string system_text(int error) { return std::strerror(error); }

// ---- Reading the images Exiv2 hands over.

// Bounds-checked reads of a TIFF in memory.
struct Tiff {
  std::span<const uint8_t> bytes;
  bool little = true;

  std::optional<uint32_t> u16(uint64_t at) const {
    if (at + 2 > bytes.size()) return std::nullopt;
    const uint8_t* p = bytes.data() + at;
    return little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
  }
  std::optional<uint32_t> u32(uint64_t at) const {
    if (at + 4 > bytes.size()) return std::nullopt;
    const uint8_t* p = bytes.data() + at;
    return little ? p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24
                  : uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
  }
};

struct TiffEntry {
  uint32_t type = 0;
  uint32_t count = 0;
  uint64_t at = 0;  // where the values are
};

std::optional<uint32_t> entry_value(const Tiff& tiff, const TiffEntry& e, uint32_t index) {
  if (index >= e.count) return std::nullopt;
  if (e.type == k_type_short) return tiff.u16(e.at + 2ull * index);
  if (e.type == k_type_long) return tiff.u32(e.at + 4ull * index);
  return std::nullopt;
}

std::optional<EmbeddedImage> read_jpeg_image(std::vector<uint8_t> bytes) {
  auto header = read_jpeg_header(bytes);
  if (!header) return std::nullopt;
  EmbeddedImage image;
  image.width = header->width;
  image.height = header->height;
  image.jpeg = std::move(bytes);
  return image;
}

std::optional<EmbeddedImage> read_tiff_image(std::span<const uint8_t> bytes) {
  Tiff tiff{bytes, bytes[0] == 'I'};
  const auto first_ifd = tiff.u32(4);
  if (!first_ifd) return std::nullopt;
  const auto count = tiff.u16(*first_ifd);
  if (!count) return std::nullopt;
  std::optional<TiffEntry> width, height, bits, compression, photometric, offsets, samples, byte_counts, planar;
  for (uint32_t i = 0; i < *count; ++i) {
    const uint64_t at = *first_ifd + 2ull + 12ull * i;
    const auto tag = tiff.u16(at), type = tiff.u16(at + 2);
    const auto n = tiff.u32(at + 4);
    if (!tag || !type || !n) return std::nullopt;
    const uint64_t size = (*type == k_type_short ? 2ull : 4ull) * *n;
    const auto pointer = tiff.u32(at + 8);
    if (!pointer) return std::nullopt;
    TiffEntry e{*type, *n, size <= 4 ? at + 8 : *pointer};
    switch (*tag) {
      case 256:
        width = e;
        break;
      case 257:
        height = e;
        break;
      case 258:
        bits = e;
        break;
      case 259:
        compression = e;
        break;
      case 262:
        photometric = e;
        break;
      case 273:
        offsets = e;
        break;
      case 277:
        samples = e;
        break;
      case 279:
        byte_counts = e;
        break;
      case 284:
        planar = e;
        break;
      default:
        break;
    }
  }
  auto value = [&](const std::optional<TiffEntry>& e, uint32_t fallback) -> std::optional<uint32_t> {
    return e ? entry_value(tiff, *e, 0) : std::optional<uint32_t>(fallback);
  };
  const auto kind = value(compression, 1);
  if (!kind || !offsets || !byte_counts || offsets->count != byte_counts->count || offsets->count == 0) {
    return std::nullopt;
  }
  if (*kind == 6 || *kind == 7) {
    // JPEG: only a single strip holds a whole JPEG stream.
    if (offsets->count != 1) return std::nullopt;
    const auto at = entry_value(tiff, *offsets, 0), n = entry_value(tiff, *byte_counts, 0);
    if (!at || !n || uint64_t{*at} + *n > bytes.size()) return std::nullopt;
    return read_jpeg_image(std::vector<uint8_t>(bytes.begin() + *at, bytes.begin() + *at + *n));
  }
  // Otherwise only plain 8-bit RGB, stored pixel by pixel.
  const auto w = value(width, 0), h = value(height, 0), b = value(bits, 1), spp = value(samples, 1),
             pi = value(photometric, 0), pc = value(planar, 1);
  if (*kind != 1 || !w || !h || !b || !spp || !pi || !pc || *b != 8 || *spp != 3 || *pi != 2 || *pc != 1) {
    return std::nullopt;
  }
  if (*w == 0 || *h == 0 || uint64_t{*w} * *h > k_max_image_pixels) return std::nullopt;
  const uint64_t needed = uint64_t{*w} * *h * 3;
  if (needed > bytes.size()) return std::nullopt;  // cannot be there: refuse before allocating
  EmbeddedImage image;
  image.width = *w;
  image.height = *h;
  image.bitmap = Image(*w, *h, PixelLayout::rgb8);
  uint64_t filled = 0;
  for (uint32_t i = 0; i < offsets->count && filled < needed; ++i) {
    const auto at = entry_value(tiff, *offsets, i), n = entry_value(tiff, *byte_counts, i);
    if (!at || !n || uint64_t{*at} + *n > bytes.size()) return std::nullopt;
    const uint64_t take = std::min<uint64_t>(*n, needed - filled);
    std::memcpy(image.bitmap.pixels.data() + filled, bytes.data() + *at, take);
    filled += take;
  }
  if (filled < needed) return std::nullopt;
  return image;
}

}  // namespace

std::optional<EmbeddedImage> read_embedded_image(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    return read_jpeg_image(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  if (bytes.size() >= 8 && ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
                            (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42))) {
    return read_tiff_image(bytes);
  }
  return std::nullopt;
}

struct RawFile::State {
  std::filesystem::path path;
  std::unique_ptr<LibRaw> libraw;
  ExifTexts exif;
  RawMetadata metadata;

  // Exiv2's list, read on first use: listing the photos never needs it.
  bool listed = false;
  std::unique_ptr<Exiv2::Image> image;
  std::unique_ptr<Exiv2::PreviewManager> previews;
  Exiv2::PreviewPropertiesList properties;  // smallest first

  void list() {
    if (listed) return;
    listed = true;
    try {
      image = Exiv2::ImageFactory::open(path.string());
      image->readMetadata();
      previews = std::make_unique<Exiv2::PreviewManager>(*image);
      properties = previews->getPreviewProperties();
      std::stable_sort(properties.begin(), properties.end(), [](const auto& a, const auto& b) {
        return uint64_t{a.width_} * a.height_ < uint64_t{b.width_} * b.height_;
      });
    } catch (...) {  // Exiv2 reports everything by exceptions; a file it cannot read offers no images
      properties.clear();
    }
  }

  std::optional<EmbeddedImage> load(size_t index) {
    try {
      const Exiv2::PreviewImage preview = previews->getPreviewImage(properties[index]);
      if (preview.size() == 0) return std::nullopt;
      return read_embedded_image({preview.pData(), static_cast<size_t>(preview.size())});
    } catch (...) {
      return std::nullopt;
    }
  }

  std::optional<EmbeddedImage> libraw_thumbnail() {
    if (libraw->unpack_thumb() != LIBRAW_SUCCESS) return std::nullopt;
    const libraw_thumbnail_t& t = libraw->imgdata.thumbnail;
    if (!t.thumb || t.tlength == 0) return std::nullopt;
    const auto* data = reinterpret_cast<const uint8_t*>(t.thumb);
    if (t.tformat == LIBRAW_THUMBNAIL_JPEG) return read_embedded_image({data, t.tlength});
    if (t.tformat != LIBRAW_THUMBNAIL_BITMAP || t.twidth == 0 || t.theight == 0) return std::nullopt;
    const uint64_t pixels = uint64_t{t.twidth} * t.theight;
    if (t.tcolors == 3 && t.tlength >= pixels * 3) {
      EmbeddedImage image{t.twidth, t.theight, {}, Image(t.twidth, t.theight, PixelLayout::rgb8)};
      std::memcpy(image.bitmap.pixels.data(), data, pixels * 3);
      return image;
    }
    if (t.tcolors == 1 && t.tlength >= pixels) {
      Image grey(t.twidth, t.theight, PixelLayout::gray8);
      std::memcpy(grey.pixels.data(), data, pixels);
      return EmbeddedImage{t.twidth, t.theight, {}, to_rgb8(std::move(grey))};
    }
    return std::nullopt;
  }
};

RawFile::RawFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
RawFile::~RawFile() = default;

Result<std::unique_ptr<RawFile>> RawFile::open(const std::filesystem::path& path) {
  set_up_libraries_once();
  // The system's own words for files that cannot be opened at all; LibRaw would only say "I/O error".
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Error("open: " + system_text(errno));
  struct stat st {};
  const bool is_directory = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  if (is_directory) return Error("open: " + system_text(EISDIR));

  auto state = std::make_unique<State>();
  state->path = path;
  state->libraw = std::make_unique<LibRaw>();
  state->libraw->set_exifparser_handler(on_exif_tag, &state->exif);
  state->libraw->set_dataerror_handler(ignore_data_error, nullptr);
  const int rc = state->libraw->open_file(path.c_str());
  if (rc != LIBRAW_SUCCESS) return Error(std::string("no decoder: ") + libraw_strerror(rc));

  RawMetadata& m = state->metadata;
  m.date_time_original = state->exif.date ? state->exif.date : state->exif.date_in_ifd;
  m.sub_sec_time_original = state->exif.sub_seconds;
  m.orientation = state->exif.orientation;
  m.make = state->libraw->imgdata.idata.make;
  m.model = state->libraw->imgdata.idata.model;
  return std::unique_ptr<RawFile>(new RawFile(std::move(state)));
}

Result<RawMetadata> RawFile::metadata() const { return state_->metadata; }

std::optional<EmbeddedImage> RawFile::embedded_thumbnail() {
  state_->list();
  if (state_->properties.size() < 2) return std::nullopt;
  return state_->load(0);
}

std::optional<EmbeddedImage> RawFile::embedded_preview() {
  state_->list();
  const size_t n = state_->properties.size();
  if (n == 1 || n == 2) {
    if (auto image = state_->load(n - 1)) return image;
  } else if (n >= 3) {
    for (size_t i = n - 2; i >= 1; --i) {
      if (auto image = state_->load(i)) return image;
    }
  }
  return state_->libraw_thumbnail();
}

std::optional<EmbeddedImage> RawFile::embedded_full() {
  state_->list();
  const size_t n = state_->properties.size();
  if (n < 3) return std::nullopt;
  return state_->load(n - 1);
}

}  // namespace pictrail::engine
