/*
 * Builds camera-like photo files: an RGB image, drawn from a seed or scaled from an existing JPEG,
 * becomes either a JPEG with an EXIF block or a DNG with a small raw pattern and embedded JPEGs.
 * For a DNG, control runs from encode_dng_images through build_dng to write_file, and a failed
 * encoding ends the chain before the file is opened. Both formats share TiffWriter, where children
 * come before parents: image strips and sub-directories are written first, then the directory that
 * holds their offsets, and the header is patched last. Drawing and grain depend on the arguments
 * and not on a clock or random source, so a seed repeats its picture.
 */
#include "fixture_gen/fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "engine/jpeg_codec.h"
#include "engine/resample.h"

namespace pictrail::fixtures {

using engine::PixelLayout;

namespace {

// A little-endian TIFF built front to back: value data and strips first, each directory after the data it
// points to, so every offset is known when it is written. Enough for EXIF blocks and DNG files.
class TiffWriter {
 public:
  // Type codes as TIFF numbers them. They fix the element size, which is what a field's count is
  // measured in.
  enum Type : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kUndefined = 7, kSRational = 10 };

  // A directory entry before it is placed. The count is in elements while value holds the encoded
  // bytes, so {8, 8, 8} as shorts has count 3 and 6 bytes.
  struct Field {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::vector<uint8_t> value;  // little-endian
  };

  // The header: byte order mark, the number 42, then four zero bytes that set_first_ifd overwrites
  // with the offset of the first directory.
  TiffWriter() : bytes_{'I', 'I', 42, 0, 0, 0, 0, 0} {}

  // TIFF counts the terminating zero as part of the text, so "abc" has count 4.
  static Field ascii(uint16_t tag, const std::string& text) {
    std::vector<uint8_t> v(text.begin(), text.end());
    v.push_back(0);
    return {tag, kAscii, static_cast<uint32_t>(v.size()), v};
  }
  // put16 keeps the low 16 bits, so values have to be below 65536.
  static Field shorts(uint16_t tag, std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> v;
    for (uint32_t x : values) put16(v, x);
    return {tag, kShort, static_cast<uint32_t>(values.size()), v};
  }
  static Field longs(uint16_t tag, const std::vector<uint32_t>& values) {
    std::vector<uint8_t> v;
    for (uint32_t x : values) put32(v, x);
    return {tag, kLong, static_cast<uint32_t>(values.size()), v};
  }
  // The count is taken from the number of bytes, which is right for one-byte types such as kByte
  // and kUndefined.
  static Field raw_bytes(uint16_t tag, Type type, std::vector<uint8_t> values) {
    const auto n = static_cast<uint32_t>(values.size());
    return {tag, static_cast<uint16_t>(type), n, std::move(values)};
  }
  // A pair is one element: numerator, then denominator, 8 bytes together.
  static Field srationals(uint16_t tag, const std::vector<std::pair<int32_t, int32_t>>& values) {
    std::vector<uint8_t> v;
    for (auto [n, d] : values) {
      put32(v, static_cast<uint32_t>(n));
      put32(v, static_cast<uint32_t>(d));
    }
    return {tag, kSRational, static_cast<uint32_t>(values.size()), v};
  }

  // Appends data at a word boundary and returns its offset.
  uint32_t append(const uint8_t* data, size_t size) {
    // TIFF wants values and directories at even offsets. The offsets have 32 bits, so the whole
    // file must stay below 4 GiB.
    if (bytes_.size() % 2) bytes_.push_back(0);
    const auto at = static_cast<uint32_t>(bytes_.size());
    bytes_.insert(bytes_.end(), data, data + size);
    return at;
  }

  // Writes one directory and returns its offset, for a parent's field or for set_first_ifd. TIFF
  // requires ascending tags, so the fields are sorted here and callers may add them in any order.
  // The 12-byte entries must be contiguous, so values over 4 bytes are appended in a first pass
  // and the entries then refer to them.
  uint32_t write_ifd(std::vector<Field> fields) {
    std::sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
    std::vector<uint32_t> where(fields.size(), 0);
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].value.size() > 4) where[i] = append(fields[i].value.data(), fields[i].value.size());
    }
    if (bytes_.size() % 2) bytes_.push_back(0);
    const auto at = static_cast<uint32_t>(bytes_.size());
    put16(bytes_, static_cast<uint32_t>(fields.size()));
    for (size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      put16(bytes_, f.tag);
      put16(bytes_, f.type);
      put32(bytes_, f.count);
      if (f.value.size() > 4) {
        put32(bytes_, where[i]);
      } else {
        // A value of up to 4 bytes sits in the offset slot itself, filled up with zeros on the
        // right: the short 8 becomes 08 00 00 00.
        std::vector<uint8_t> inline_value = f.value;
        inline_value.resize(4, 0);
        bytes_.insert(bytes_.end(), inline_value.begin(), inline_value.end());
      }
    }
    put32(bytes_, 0);  // no next directory
    return at;
  }

  // Has to be called before take(), or the header keeps offset 0 and a reader finds no directory.
  void set_first_ifd(uint32_t at) {
    for (int i = 0; i < 4; ++i) bytes_[4 + i] = static_cast<uint8_t>(at >> (8 * i));
  }

  // Moves the buffer out, header included, so the writer must not be used afterwards.
  std::vector<uint8_t> take() { return std::move(bytes_); }

 private:
  static void put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  }
  static void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  }

  std::vector<uint8_t> bytes_;
};

constexpr uint16_t k_new_subfile_type = 254, k_width = 256, k_height = 257, k_bits = 258, k_compression = 259,
                   k_photometric = 262, k_make = 271, k_model = 272, k_strip_offsets = 273, k_orientation = 274,
                   k_samples = 277, k_rows_per_strip = 278, k_strip_bytes = 279, k_planar = 284, k_sub_ifds = 330,
                   k_cfa_repeat = 33421, k_cfa_pattern = 33422, k_exif_ifd = 34665, k_exif_version = 36864,
                   k_date_time_original = 36867, k_sub_sec_original = 37521, k_dng_version = 50706,
                   k_dng_backward = 50707, k_unique_model = 50708, k_white_level = 50717, k_color_matrix = 50721,
                   k_illuminant = 50778;

// Returns the offset for the k_exif_ifd field, so it runs before the directory holding that field
// is written. Absent times leave their tags out. The version is four digits without a terminating
// zero, hence kUndefined and not ascii().
uint32_t write_exif_ifd(TiffWriter& tiff, const CameraMetadata& m) {
  std::vector<TiffWriter::Field> fields = {
      TiffWriter::raw_bytes(k_exif_version, TiffWriter::kUndefined, {'0', '2', '3', '1'})};
  if (m.date_time_original) fields.push_back(TiffWriter::ascii(k_date_time_original, *m.date_time_original));
  if (m.sub_sec_time_original) fields.push_back(TiffWriter::ascii(k_sub_sec_original, *m.sub_sec_time_original));
  return tiff.write_ifd(fields);
}

// exif must be an offset from the same writer that will write these fields. An empty make or
// model, or an absent orientation, leaves its tag out.
void add_camera_fields(std::vector<TiffWriter::Field>& fields, const CameraMetadata& m, uint32_t exif) {
  if (!m.make.empty()) fields.push_back(TiffWriter::ascii(k_make, m.make));
  if (!m.model.empty()) fields.push_back(TiffWriter::ascii(k_model, m.model));
  if (m.orientation) fields.push_back(TiffWriter::shorts(k_orientation, {*m.orientation}));
  fields.push_back(TiffWriter::longs(k_exif_ifd, {exif}));
}

// A JPEG-compressed reduced-resolution image directory (DNG previews are stored this way).
std::vector<TiffWriter::Field> jpeg_ifd_fields(TiffWriter& tiff, const std::vector<uint8_t>& jpeg) {
  // A header that cannot be read gives 0 x 0 here and not an error.
  auto header = engine::read_jpeg_header(jpeg);
  const uint32_t w = header ? header->width : 0, h = header ? header->height : 0;
  // The stream is appended while the fields are being made, before the caller hands them to
  // write_ifd, so its offset is already known. It forms a single strip, which is why rows per
  // strip equals the height.
  const uint32_t strip = tiff.append(jpeg.data(), jpeg.size());
  return {TiffWriter::longs(k_new_subfile_type, {1}),
          TiffWriter::longs(k_width, {w}),
          TiffWriter::longs(k_height, {h}),
          TiffWriter::shorts(k_bits, {8, 8, 8}),
          TiffWriter::shorts(k_compression, {7}),
          TiffWriter::shorts(k_photometric, {6}),
          TiffWriter::longs(k_strip_offsets, {strip}),
          TiffWriter::shorts(k_samples, {3}),
          TiffWriter::longs(k_rows_per_strip, {h}),
          TiffWriter::longs(k_strip_bytes, {static_cast<uint32_t>(jpeg.size())}),
          TiffWriter::shorts(k_planar, {1})};
}

// Fits `size` into `box` keeping its shape (the same rounding as previews).
Size fitted(Size size, Size box) {
  // The smaller ratio decides, so both sides fit: 6000 x 4000 into 256 x 192 gives 256 x 171. A
  // photo smaller than the box is enlarged, and a very narrow one keeps at least one pixel per
  // side.
  const double s = std::min(double(box.width) / size.width, double(box.height) / size.height);
  return {std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(size.width * s))),
          std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(size.height * s)))};
}

// Mixes the bits so that neighbouring inputs give unrelated outputs. The steps are reversible, so
// different inputs never collide; 0 stays 0.
uint32_t hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

}  // namespace

// Disc places and radii are fractions of the image size, so one seed gives the same composition at
// different sizes, while the grain follows pixel coordinates.
Image synthetic_photo(uint32_t width, uint32_t height, uint32_t seed) {
  Image image(width, height, PixelLayout::rgb8);
  // A few soft discs over a sky-to-ground gradient, with texture and grain.
  struct Disc {
    double x, y, r;
    int rgb[3];
  };
  std::vector<Disc> discs;
  for (uint32_t i = 0; i < 9; ++i) {
    // One hash supplies x, y and radius from different bits. The radius runs from 0.05 to about
    // 0.3 of the shorter side: a remainder of 60 gives 0.05 + 0.15 = 0.2. Unsigned overflow in the
    // product just wraps.
    const uint32_t h = hash(seed * 977 + i);
    discs.push_back({(h % 1000) / 1000.0 * width,
                     ((h >> 10) % 1000) / 1000.0 * height,
                     (0.05 + ((h >> 20) % 100) / 400.0) * std::min(width, height),
                     {int(hash(h) % 200) + 30, int(hash(h + 1) % 200) + 30, int(hash(h + 2) % 200) + 30}});
  }
  // The texture repeats every width / 300 pixels, but at least every 8: 20 pixels at a width of
  // 6000.
  const double texture_scale = 2.0 * M_PI / std::max(8.0, width / 300.0);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = image.row(y);
    const double fy = double(y) / height;
    const int base[3] = {int(90 + 100 * (1 - fy)), int(120 + 80 * (1 - fy)), int(200 - 120 * fy)};
    for (uint32_t x = 0; x < width; ++x) {
      int c[3] = {base[0], base[1], base[2]};
      for (const Disc& d : discs) {
        const double dx = x - d.x, dy = y - d.y;
        // Squared distance over squared radius, 1 at the rim, which saves a square root. Between
        // 0.8 and 1 the disc fades out, so t = 0.9 mixes half and half. Later discs paint over
        // earlier ones.
        const double t = (dx * dx + dy * dy) / (d.r * d.r);
        if (t < 1.0) {
          const double a = t < 0.8 ? 1.0 : (1.0 - t) / 0.2;  // soft edge
          for (int k = 0; k < 3; ++k) c[k] = int(c[k] * (1 - a) + d.rgb[k] * a);
        }
      }
      const int texture = int(10 * std::sin(x * texture_scale) * std::sin(y * texture_scale * 0.7));
      // One hash per pixel serves the three channels, four bits from a separate byte for each,
      // giving grain from -8 to 7.
      const uint32_t g = hash(x * 7919 + y * 104729 + seed);
      for (int k = 0; k < 3; ++k) {
        const int grain = int((g >> (8 * k)) & 15) - 8;
        row[3 * x + k] = static_cast<uint8_t>(std::clamp(c[k] + texture + grain, 0, 255));
      }
    }
  }
  return image;
}

// Scales to exactly the given size without keeping the shape. Different seeds make different
// photos out of one source file.
Result<Image> photo_from_file(const std::filesystem::path& jpeg, Size size, uint32_t seed) {
  auto decoded = engine::decode_jpeg_file(jpeg);
  if (!decoded) return Error(decoded.error());
  const Image rgb = engine::to_rgb8(std::move(*decoded));
  engine::Resampler resampler;
  auto scaled = resampler.resize(rgb, size.width, size.height, engine::Filter::lanczos3);
  if (!scaled) return Error(scaled.error());
  // Grain from -8 to 8 is added after scaling, so the filter cannot smooth it away. Without the
  // clamp, 250 + 8 would wrap round to 2.
  for (size_t i = 0; i < scaled->pixels.size(); ++i) {
    const int grain = int(hash(uint32_t(i) * 31 + seed) % 17) - 8;
    scaled->pixels[i] = static_cast<uint8_t>(std::clamp(scaled->pixels[i] + grain, 0, 255));
  }
  return std::move(*scaled);
}

// The photo has to be rgb8, because scaled rows are copied into an rgb8 canvas. The first step
// that fails ends the function with its error, and no partial set is returned.
Result<DngImages> encode_dng_images(const Image& photo, const DngSizes& sizes) {
  engine::Resampler resampler;
  DngImages out;
  // Thumbnail: the photo fitted into the box, centred on black, as cameras pad 3:2 photos into 4:3.
  const Size inner = fitted({photo.width, photo.height}, sizes.thumbnail);
  auto small = resampler.resize(photo, inner.width, inner.height, engine::Filter::lanczos3);
  if (!small) return Error(small.error());
  Image thumb = engine::filled_image(sizes.thumbnail.width, sizes.thumbnail.height, PixelLayout::rgb8, 0);
  // An odd remainder goes to the right or the bottom: 171 rows in 192 leave 21, 10 above and 11
  // below.
  const uint32_t ox = (sizes.thumbnail.width - inner.width) / 2, oy = (sizes.thumbnail.height - inner.height) / 2;
  for (uint32_t y = 0; y < inner.height; ++y) std::memcpy(thumb.row(oy + y) + 3 * ox, small->row(y), small->stride());
  auto thumb_jpeg = engine::encode_jpeg(thumb, sizes.quality);
  if (!thumb_jpeg) return Error(thumb_jpeg.error());
  out.thumbnail = std::move(*thumb_jpeg);

  // Unlike the thumbnail, the preview gets no bars, so it may be smaller than its box in one
  // direction.
  const Size preview_size = fitted({photo.width, photo.height}, sizes.preview);
  auto preview = resampler.resize(photo, preview_size.width, preview_size.height, engine::Filter::lanczos3);
  if (!preview) return Error(preview.error());
  auto preview_jpeg = engine::encode_jpeg(*preview, sizes.quality);
  if (!preview_jpeg) return Error(preview_jpeg.error());
  out.preview = std::move(*preview_jpeg);

  auto full = engine::encode_jpeg(photo, sizes.quality);
  if (!full) return Error(full.error());
  out.full = std::move(*full);
  return out;
}

// Puts the file together from the leaves up: EXIF directory, raw strip, sub-directories, first
// directory, header offset. An empty JPEG in images leaves out its directory.
std::vector<uint8_t> build_dng(const DngImages& images, const CameraMetadata& metadata) {
  TiffWriter tiff;
  const uint32_t exif = write_exif_ifd(tiff, metadata);

  // The raw image: a tiny 16-bit colour filter array. LibRaw wants at least 22 x 22 pixels.
  constexpr uint32_t k_raw_w = 64, k_raw_h = 44;
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < k_raw_h; ++y) {
    for (uint32_t x = 0; x < k_raw_w; ++x) {
      // A diagonal ramp from 1024 to 1024 + 63 * 64 + 43 * 32 = 6432, stored low byte first to
      // match the header's byte order.
      const uint32_t v = 1024 + (x * 64 + y * 32);
      raw.push_back(static_cast<uint8_t>(v));
      raw.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  const uint32_t raw_strip = tiff.append(raw.data(), raw.size());
  std::vector<uint32_t> sub_ifds;
  // Subfile type 0 marks this as the main image, as opposed to the reduced copies with type 1. It
  // is uncompressed, and the pattern 0, 1, 1, 2 means red, green, green, blue in each 2 x 2 block.
  sub_ifds.push_back(tiff.write_ifd(
      {TiffWriter::longs(k_new_subfile_type, {0}), TiffWriter::longs(k_width, {k_raw_w}),
       TiffWriter::longs(k_height, {k_raw_h}), TiffWriter::shorts(k_bits, {16}), TiffWriter::shorts(k_compression, {1}),
       TiffWriter::shorts(k_photometric, {32803}), TiffWriter::longs(k_strip_offsets, {raw_strip}),
       TiffWriter::shorts(k_samples, {1}), TiffWriter::longs(k_rows_per_strip, {k_raw_h}),
       TiffWriter::longs(k_strip_bytes, {static_cast<uint32_t>(raw.size())}), TiffWriter::shorts(k_planar, {1}),
       TiffWriter::shorts(k_cfa_repeat, {2, 2}), TiffWriter::raw_bytes(k_cfa_pattern, TiffWriter::kByte, {0, 1, 1, 2}),
       TiffWriter::longs(k_white_level, {65535})}));
  if (!images.preview.empty()) sub_ifds.push_back(tiff.write_ifd(jpeg_ifd_fields(tiff, images.preview)));
  if (!images.full.empty()) sub_ifds.push_back(tiff.write_ifd(jpeg_ifd_fields(tiff, images.full)));

  // The first directory: the thumbnail (when there is one) and everything about the camera.
  std::vector<TiffWriter::Field> first;
  if (!images.thumbnail.empty()) {
    first = jpeg_ifd_fields(tiff, images.thumbnail);
  } else {
    // Without a thumbnail the first directory describes no image and carries just metadata and
    // pointers.
    first = {TiffWriter::longs(k_new_subfile_type, {1})};
  }
  add_camera_fields(first, metadata, exif);
  // The offsets must be final here, so the sub-directories have to be written before this field is
  // made.
  first.push_back(TiffWriter::longs(k_sub_ifds, sub_ifds));
  // DNG 1.4, readable by software that knows at least 1.1.
  first.push_back(TiffWriter::raw_bytes(k_dng_version, TiffWriter::kByte, {1, 4, 0, 0}));
  first.push_back(TiffWriter::raw_bytes(k_dng_backward, TiffWriter::kByte, {1, 1, 0, 0}));
  first.push_back(TiffWriter::ascii(k_unique_model, (metadata.make + " " + metadata.model)));
  // The identity matrix, row by row, as numerator and denominator pairs.
  first.push_back(TiffWriter::srationals(
      k_color_matrix,
      {{10000, 10000}, {0, 1}, {0, 1}, {0, 1}, {10000, 10000}, {0, 1}, {0, 1}, {0, 1}, {10000, 10000}}));
  first.push_back(TiffWriter::shorts(k_illuminant, {21}));
  tiff.set_first_ifd(tiff.write_ifd(first));
  return tiff.take();
}

// Inserts the metadata directly behind the start marker and copies the compressed image data
// unchanged. The input must hold at least the two-byte start marker.
std::vector<uint8_t> with_exif(const std::vector<uint8_t>& jpeg, const CameraMetadata& metadata) {
  TiffWriter tiff;
  const uint32_t exif = write_exif_ifd(tiff, metadata);
  std::vector<TiffWriter::Field> first;
  add_camera_fields(first, metadata, exif);
  tiff.set_first_ifd(tiff.write_ifd(first));
  const std::vector<uint8_t> block = tiff.take();

  std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE1};
  // The segment length counts its own 2 bytes and the 6-byte identifier but not the marker, and is
  // big-endian, unlike the block: 200 bytes give 208, written 00 D0. It has 16 bits, so the block
  // may have at most 65527 bytes.
  const size_t length = 2 + 6 + block.size();
  out.push_back(static_cast<uint8_t>(length >> 8));
  out.push_back(static_cast<uint8_t>(length));
  const char id[6] = {'E', 'x', 'i', 'f', 0, 0};
  out.insert(out.end(), id, id + 6);
  out.insert(out.end(), block.begin(), block.end());
  // The encoder's stream without its start marker and JFIF segment.
  size_t at = 2;
  // The segment's length includes its own two bytes, so start marker, segment marker and a length
  // of 16 put the rest at 4 + 16 = 20. Without such a segment, copying starts at 2.
  if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = 4 + (size_t{jpeg[4]} << 8 | jpeg[5]);
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  return out;
}

// The orientation is recorded in the metadata only; the pixels are not turned to match.
Result<std::vector<uint8_t>> encode_camera_jpeg(const Image& photo, const CameraMetadata& metadata, int quality) {
  auto jpeg = engine::encode_jpeg(photo, quality);
  if (!jpeg) return Error(jpeg.error());
  return with_exif(*jpeg, metadata);
}

// Replaces an existing file. The parent directory must exist, since opening does not create it.
Status write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check after it also catches a write that fails late, as on
  // a full disk. A failed open shows up there too.
  out.close();
  if (!out) return Error("write \"" + path.string() + "\": failed");
  return {};
}

Status write_dng(const std::filesystem::path& path, const Image& photo, const CameraMetadata& metadata,
                 const DngSizes& sizes) {
  auto images = encode_dng_images(photo, sizes);
  if (!images) return Error(images.error());
  return write_file(path, build_dng(*images, metadata));
}

// Shifts a time written as "YYYY:MM:DD HH:MM:SS"; seconds may be negative. Text without six
// numbers in that form comes back unchanged.
std::string exif_time_plus(const std::string& exif_time, int64_t seconds) {
  std::tm tm{};
  if (std::sscanf(exif_time.c_str(), "%d:%d:%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                  &tm.tm_sec) != 6) {
    return exif_time;
  }
  // std::tm counts years from 1900 and months from 0.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // Reckoning in UTC keeps the local time zone and its clock changes out of the result:
  // "2024:12:31 23:59:50" plus 15 gives "2025:01:01 00:00:05".
  const time_t t = timegm(&tm) + seconds;
  std::tm out{};
  gmtime_r(&t, &out);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y:%m:%d %H:%M:%S", &out);
  return buffer;
}

}  // namespace pictrail::fixtures
