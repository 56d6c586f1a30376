#include "engine/raw_decoder.h"

#include <fcntl.h>
#include <libraw/libraw.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exiv2/exiv2.hpp>
#include <mutex>
#include <string_view>

#include "base/regular_file.h"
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

namespace {

// LibRaw's own limits for embedded images: data may end up to 16 KiB past the end of the file (some
// cameras state lengths a little too long), a JPEG shorter than 64 bytes is a placeholder, and nothing
// above 512 MiB is read.
constexpr uint64_t k_read_beyond_end = 16384;
constexpr uint32_t k_min_jpeg_bytes = 64;
constexpr uint64_t k_max_embedded_bytes = uint64_t{512} << 20;
// The display preview's long edge: a file whose LibRaw list has nothing this large is asked of Exiv2 too.
constexpr uint32_t k_display_long_edge = 1600;
// Enough to hold the header of an embedded JPEG whose size the file does not state.
constexpr size_t k_jpeg_header_bytes = 64 * 1024;

class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

struct Fingerprint {
  uint64_t size = 0;
  int64_t modified_ns = 0;
};

// Opens a regular file for reading, or gives the system's words for why it cannot be. A FIFO or a device
// is refused without waiting for it.
Result<std::pair<FileHandle, Fingerprint>> open_file(const std::filesystem::path& path) {
  RegularFile regular(path);
  if (!regular.is_open()) return Error(regular.error_text());
  const struct stat st = regular.status();
  FileHandle file(regular.release());
  const Fingerprint print{static_cast<uint64_t>(st.st_size),
                          int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
  return std::make_pair(std::move(file), print);
}

// Up to `length` bytes at `offset`; fewer where the file ends.
std::vector<uint8_t> read_at(int fd, uint64_t offset, uint64_t length) {
  std::vector<uint8_t> bytes(length);
  size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// The bytes of a JPEG image as LibRaw lists it. Like LibRaw, the first two bytes are taken to be the
// start-of-image marker whatever the file says there (some cameras write them wrong).
std::vector<uint8_t> read_listed_jpeg(int fd, const EmbeddedImageRef& ref, uint64_t file_size) {
  const uint64_t available = ref.offset < file_size ? file_size - ref.offset : 0;
  std::vector<uint8_t> bytes = read_at(fd, ref.offset, std::min<uint64_t>(ref.length, available));
  if (bytes.size() >= 2) {
    bytes[0] = 0xFF;
    bytes[1] = 0xD8;
  }
  return bytes;
}

EmbeddedImageRef::Kind kind_of(LibRaw_internal_thumbnail_formats format) {
  return format == LIBRAW_INTERNAL_THUMBNAIL_JPEG ? EmbeddedImageRef::Kind::jpeg : EmbeddedImageRef::Kind::converted;
}

// The images of LibRaw's list whose data lies within the file.
std::vector<EmbeddedImageRef> listed_images(const LibRaw& libraw, int fd, uint64_t file_size) {
  std::vector<EmbeddedImageRef> images;
  const libraw_thumbnail_list_t& list = libraw.imgdata.thumbs_list;
  const int count = std::clamp(list.thumbcount, 0, LIBRAW_THUMBNAIL_MAXCOUNT);
  for (int i = 0; i < count; ++i) {
    const libraw_thumbnail_item_t& t = list.thumblist[i];
    if (t.tformat == LIBRAW_INTERNAL_THUMBNAIL_UNKNOWN || t.toffset <= 0 || t.tlength == 0) continue;
    const auto offset = static_cast<uint64_t>(t.toffset);
    if (offset >= file_size || offset + t.tlength > file_size + k_read_beyond_end) continue;  // cut off
    EmbeddedImageRef ref{kind_of(t.tformat), t.twidth, t.theight, offset, t.tlength, i};
    if (ref.kind == EmbeddedImageRef::Kind::jpeg) {
      if (t.tlength < k_min_jpeg_bytes || t.tlength > k_max_embedded_bytes) continue;
      if (ref.width == 0 || ref.height == 0) {
        // Not stated: the JPEG's own header says it.
        const auto start = read_at(fd, offset, std::min<uint64_t>(t.tlength, k_jpeg_header_bytes));
        auto header = read_jpeg_header(start);
        if (!header) continue;
        ref.width = header->width;
        ref.height = header->height;
      }
    }
    images.push_back(ref);
  }
  return images;
}

// Where `needle` lies in the file, by its bytes.
std::optional<uint64_t> find_in_file(int fd, uint64_t file_size, std::span<const uint8_t> needle) {
  if (needle.empty() || file_size < needle.size()) return std::nullopt;
  void* mapped = ::mmap(nullptr, file_size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return std::nullopt;
  const std::string_view haystack(static_cast<const char*>(mapped), file_size);
  const std::string_view wanted(reinterpret_cast<const char*>(needle.data()), needle.size());
  const size_t at = haystack.find(wanted);
  ::munmap(mapped, file_size);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

// The JPEG images that Exiv2 finds and LibRaw does not list, located in the file by their bytes (Exiv2
// hands over copies, and DNG previews wrapped in a TIFF of its own making).
void add_images_only_exiv2_lists(int fd, uint64_t file_size, std::vector<EmbeddedImageRef>& images) {
  try {
    auto image = Exiv2::ImageFactory::open(descriptor_path(fd));
    image->readMetadata();
    Exiv2::PreviewManager previews(*image);
    for (const auto& properties : previews.getPreviewProperties()) {
      const Exiv2::PreviewImage preview = previews.getPreviewImage(properties);
      if (preview.size() == 0) continue;
      auto got = read_embedded_image({preview.pData(), static_cast<size_t>(preview.size())});
      if (!got || got->jpeg.empty()) continue;  // bitmaps: LibRaw lists those it can read
      const auto at = find_in_file(fd, file_size, got->jpeg);
      if (!at || got->jpeg.size() > k_max_embedded_bytes) continue;
      const bool known = std::any_of(images.begin(), images.end(), [&](const EmbeddedImageRef& r) {
        return r.kind == EmbeddedImageRef::Kind::jpeg && r.offset == *at;
      });
      if (known) continue;
      images.push_back(
          {EmbeddedImageRef::Kind::jpeg, got->width, got->height, *at, static_cast<uint32_t>(got->jpeg.size()), -1});
    }
  } catch (...) {  // Exiv2 reports everything by exceptions; a file it cannot read adds nothing
  }
}

uint32_t long_side(const EmbeddedImageRef& r) { return std::max(r.width, r.height); }

// A LibRaw object that reports nothing on the standard error stream: we report through results only.
std::unique_ptr<LibRaw> new_libraw(ExifTexts* exif) {
  auto libraw = std::make_unique<LibRaw>();
  if (exif) libraw->set_exifparser_handler(on_exif_tag, exif);
  libraw->set_dataerror_handler(ignore_data_error, nullptr);
  return libraw;
}

// The image LibRaw's unpack_thumb_ex left in the object, as JPEG bytes or an rgb8 bitmap.
std::optional<EmbeddedImage> unpacked_thumbnail(const LibRaw& libraw) {
  const libraw_thumbnail_t& t = libraw.imgdata.thumbnail;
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

}  // namespace

struct RawFile::State {
  std::filesystem::path path;
  FileHandle file;
  std::shared_ptr<const RawLayout> layout;
  std::optional<RawMetadata> metadata;  // absent when opened with a kept layout
  std::unique_ptr<LibRaw> libraw;       // the parse; made on first need when opened with a kept layout
  bool libraw_failed = false;
  ExifTexts exif;

  // LibRaw for the images it converts. A file opened with a kept layout is parsed now, and its list must
  // still hold the image where the layout says.
  LibRaw* libraw_for(const EmbeddedImageRef& ref) {
    if (!libraw && !libraw_failed) {
      libraw = new_libraw(nullptr);
      libraw_failed = libraw->open_file(descriptor_path(file.get()).c_str()) != LIBRAW_SUCCESS;
      if (libraw_failed) libraw.reset();
    }
    if (!libraw) return nullptr;
    const libraw_thumbnail_list_t& list = libraw->imgdata.thumbs_list;
    if (ref.index < 0 || ref.index >= std::min(list.thumbcount, LIBRAW_THUMBNAIL_MAXCOUNT)) return nullptr;
    const libraw_thumbnail_item_t& t = list.thumblist[ref.index];
    if (static_cast<uint64_t>(t.toffset) != ref.offset || t.tlength != ref.length) return nullptr;
    return libraw.get();
  }
};

RawFile::RawFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
RawFile::~RawFile() = default;

Result<std::unique_ptr<RawFile>> RawFile::open(const std::filesystem::path& path) {
  set_up_libraries_once();
  // The system's own words for files that cannot be opened at all; LibRaw would only say "I/O error".
  auto opened = open_file(path);
  if (!opened) return Error("open: " + opened.error());
  auto state = std::make_unique<State>();
  state->path = path;
  state->file = std::move(opened->first);
  const Fingerprint print = opened->second;

  state->libraw = new_libraw(&state->exif);
  const int rc = state->libraw->open_file(descriptor_path(state->file.get()).c_str());
  if (rc != LIBRAW_SUCCESS) return Error(std::string("no decoder: ") + libraw_strerror(rc));

  RawMetadata& m = state->metadata.emplace();
  m.date_time_original = state->exif.date ? state->exif.date : state->exif.date_in_ifd;
  m.sub_sec_time_original = state->exif.sub_seconds;
  m.orientation = state->exif.orientation;
  m.make = state->libraw->imgdata.idata.make;
  m.model = state->libraw->imgdata.idata.model;

  auto layout = std::make_shared<RawLayout>();
  layout->file_size = print.size;
  layout->modified_ns = print.modified_ns;
  layout->images = listed_images(*state->libraw, state->file.get(), print.size);
  const bool display_sized = std::any_of(layout->images.begin(), layout->images.end(), [](const auto& r) {
    return r.kind == EmbeddedImageRef::Kind::jpeg && long_side(r) >= k_display_long_edge;
  });
  if (!display_sized) add_images_only_exiv2_lists(state->file.get(), print.size, layout->images);
  std::stable_sort(layout->images.begin(), layout->images.end(), [](const auto& a, const auto& b) {
    return uint64_t{a.width} * a.height < uint64_t{b.width} * b.height;
  });
  state->layout = std::move(layout);
  return std::unique_ptr<RawFile>(new RawFile(std::move(state)));
}

std::unique_ptr<RawFile> RawFile::open_unchanged(const std::filesystem::path& path,
                                                 std::shared_ptr<const RawLayout> layout) {
  if (!layout) return nullptr;
  auto opened = open_file(path);
  if (!opened) return nullptr;
  const Fingerprint print = opened->second;
  if (print.size != layout->file_size || print.modified_ns != layout->modified_ns) return nullptr;
  auto state = std::make_unique<State>();
  state->path = path;
  state->file = std::move(opened->first);
  state->layout = std::move(layout);
  return std::unique_ptr<RawFile>(new RawFile(std::move(state)));
}

Result<RawMetadata> RawFile::metadata() const {
  if (!state_->metadata) return Error("not read");
  return *state_->metadata;
}

const std::shared_ptr<const RawLayout>& RawFile::layout() const { return state_->layout; }

std::optional<EmbeddedImage> RawFile::load(size_t index) {
  const EmbeddedImageRef& ref = state_->layout->images[index];
  if (ref.kind == EmbeddedImageRef::Kind::jpeg) {
    return read_jpeg_image(read_listed_jpeg(state_->file.get(), ref, state_->layout->file_size));
  }
  LibRaw* libraw = state_->libraw_for(ref);
  if (!libraw || libraw->unpack_thumb_ex(ref.index) != LIBRAW_SUCCESS) return std::nullopt;
  return unpacked_thumbnail(*libraw);
}

std::optional<EmbeddedImage> RawFile::embedded_thumbnail() {
  if (state_->layout->images.size() < 2) return std::nullopt;
  return load(0);
}

std::optional<EmbeddedImage> RawFile::embedded_preview() {
  const size_t n = state_->layout->images.size();
  if (n == 1 || n == 2) return load(n - 1);
  for (size_t i = n - 2; n >= 3 && i >= 1; --i) {
    if (auto image = load(i)) return image;
  }
  return std::nullopt;
}

std::optional<EmbeddedImage> RawFile::embedded_full() {
  const size_t n = state_->layout->images.size();
  if (n < 3) return std::nullopt;
  return load(n - 1);
}

}  // namespace pictrail::engine
