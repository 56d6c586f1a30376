#include "engine/jpeg_codec.h"

#include "engine/resample.h"

// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>

#include "base/regular_file.h"
#include "engine/decode_memory.h"

namespace pictrail::engine {

namespace {

// A progressive file may hold any number of scans, and each one makes the decoder walk the whole
// coefficient buffer again: a few kilobytes of crafted scans can keep it busy for minutes. Real encoders
// write about ten.
constexpr int k_max_scans = 500;

// What the library may allocate besides the coefficients of a picture in several scans: its row buffers and
// tables. A decode that would need more fails rather than grow without limit.
constexpr uint64_t k_buffer_memory = uint64_t{64} << 20;

// Shrink factors the decoder may use, as M in M/8, largest shrink first. Measured on a 24-megapixel photo
// with libjpeg-turbo 2.1: 1/8, 1/4 and 1/2 have vectorised inverse transforms and pay off well; 5/8 still
// saves about a tenth through the smaller colour conversion; 3/8 is slower than 1/2, and 3/4 and 7/8 are
// slower than decoding at full size.
constexpr std::array<int, 4> k_dct_scales = {1, 2, 4, 5};

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void fail(j_common_ptr cinfo, const char* text) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::snprintf(err->message, sizeof err->message, "%s", text);
  std::longjmp(err->jump, 1);
}

[[noreturn]] void on_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace output
  // Stray bytes between markers are common and harmless; every other warning means damaged or missing
  // image data, and a photo shown half grey is worse than a clear error.
  if (cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA) return;
  on_error_exit(cinfo);
}

void on_progress(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > k_max_scans) fail(cinfo, "too many progressive scans");
}

void set_up_errors(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = on_error_exit;
  err.pub.emit_message = on_message;
  err.message[0] = '\0';
}

PixelLayout layout_for(J_COLOR_SPACE space) { return space == JCS_GRAYSCALE ? PixelLayout::gray8 : PixelLayout::rgb8; }

uint32_t scaled_side(uint32_t side, int eighths) {
  return static_cast<uint32_t>((uint64_t{side} * eighths + 7) / 8);  // as libjpeg rounds: up
}

int dct_scale_for(uint32_t width, uint32_t height, uint32_t min_long_edge) {
  if (min_long_edge == 0) return 8;
  for (int m : k_dct_scales) {
    if (std::max(scaled_side(width, m), scaled_side(height, m)) >= min_long_edge) return m;
  }
  return 8;
}

// Where the compressed bytes come from: memory, or a file read in pieces.
struct Input {
  std::span<const uint8_t> bytes;
  int fd = -1;  // used when >= 0
};

// Reads a file through a buffer of its own, so that a large file is never in memory at once.
struct FileSource {
  jpeg_source_mgr pub;
  int fd;
  std::array<JOCTET, 64 * 1024> buffer;
  int read_error = 0;  // errno of a failed read
};

void file_source_init(j_decompress_ptr) {}

boolean file_source_fill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<FileSource*>(cinfo->src);
  ssize_t n;
  do {
    n = ::read(src->fd, src->buffer.data(), src->buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    src->read_error = errno;
    fail(reinterpret_cast<j_common_ptr>(cinfo), std::strerror(errno));
  }
  if (n == 0) {
    // The end of the file before the end of the picture: say so (the warning becomes our error), and
    // hand the library an end marker as the standard sources do.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer.data();
  src->pub.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

void file_source_skip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<FileSource*>(cinfo->src);
  if (count <= 0) return;
  if (static_cast<size_t>(count) <= src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<size_t>(count);
    return;
  }
  // Past what is buffered: seek over the rest instead of reading it.
  const off_t beyond = static_cast<off_t>(static_cast<size_t>(count) - src->pub.bytes_in_buffer);
  src->pub.bytes_in_buffer = 0;
  if (::lseek(src->fd, beyond, SEEK_CUR) < 0) fail(reinterpret_cast<j_common_ptr>(cinfo), std::strerror(errno));
}

void file_source_term(j_decompress_ptr) {}

// Where the libjpeg state lives, outside the frame that calls setjmp: nothing with a destructor may live
// in that frame, since a longjmp out of the library skips it.
struct Decoder {
  jpeg_decompress_struct cinfo{};
  ErrorManager err{};
  jpeg_progress_mgr progress{};
  bool created = false;
  Status sink_status;
  std::vector<uint8_t> cmyk;  // a band of CMYK rows before conversion
  std::vector<JSAMPROW> pointers;
  std::unique_ptr<FileSource> file;
  DecodeMemory::Lease coefficients;  // given back after the library has freed them

  Decoder() { set_up_errors(err); }
  ~Decoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
};

void cmyk_to_rgb(const uint8_t* in, uint8_t* out, size_t pixels, bool inverted) {
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t c = in[4 * i], m = in[4 * i + 1], y = in[4 * i + 2], k = in[4 * i + 3];
    if (!inverted) {  // Adobe's writers store inverted values; others store ink amounts
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[3 * i] = static_cast<uint8_t>((c * k + 127) / 255);
    out[3 * i + 1] = static_cast<uint8_t>((m * k + 127) / 255);
    out[3 * i + 2] = static_cast<uint8_t>((y * k + 127) / 255);
  }
}

// Reads the header and sets the output parameters. Returns through longjmp on a library error.
void start(Decoder& d, const Input& input) {
  d.cinfo.err = &d.err.pub;  // before creating: the library reports through it from the start
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  d.cinfo.mem->max_memory_to_use = static_cast<long>(k_buffer_memory);
  d.progress.progress_monitor = on_progress;
  d.cinfo.progress = &d.progress;
  if (input.fd >= 0) {
    d.file = std::make_unique<FileSource>();
    FileSource& f = *d.file;
    f.fd = input.fd;
    f.pub.init_source = file_source_init;
    f.pub.fill_input_buffer = file_source_fill;
    f.pub.skip_input_data = file_source_skip;
    f.pub.resync_to_restart = jpeg_resync_to_restart;
    f.pub.term_source = file_source_term;
    f.pub.bytes_in_buffer = 0;
    f.pub.next_input_byte = nullptr;
    d.cinfo.src = &f.pub;
  } else {
    jpeg_mem_src(&d.cinfo, input.bytes.data(), static_cast<unsigned long>(input.bytes.size()));
  }
  if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK)
    fail(reinterpret_cast<j_common_ptr>(&d.cinfo), "no image in the file");
  if (uint64_t{d.cinfo.image_width} * d.cinfo.image_height > k_max_image_pixels) {
    fail(reinterpret_cast<j_common_ptr>(&d.cinfo), "the picture is larger than the limit of 200 megapixels");
  }
  switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      d.cinfo.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      d.cinfo.out_color_space = JCS_CMYK;
      break;
    default:
      d.cinfo.out_color_space = JCS_RGB;
      break;
  }
}

// A file in several scans (every progressive file) is decoded with all of its coefficients in memory until
// the last scan: 128 bytes per block of 8 x 8 samples of each component. That memory comes from the
// process's decode budget, waiting while other decodes hold it. False, with the reason in d.err.message,
// when the picture needs more than the whole budget.
bool hold_coefficient_memory(Decoder& d) {
  if (!jpeg_has_multiple_scans(&d.cinfo)) return true;
  uint64_t bytes = 0;
  for (int c = 0; c < d.cinfo.num_components; ++c) {
    const jpeg_component_info& component = d.cinfo.comp_info[c];
    const auto round_up = [](uint64_t n, uint64_t step) { return (n + step - 1) / step * step; };
    bytes += round_up(component.width_in_blocks, static_cast<uint64_t>(component.h_samp_factor)) *
             round_up(component.height_in_blocks, static_cast<uint64_t>(component.v_samp_factor)) * sizeof(JBLOCK);
  }
  auto lease = DecodeMemory::process().reserve(bytes);
  if (!lease) {
    std::snprintf(d.err.message, sizeof d.err.message, "a picture in several scans %s", lease.error().c_str());
    return false;
  }
  d.coefficients = std::move(*lease);
  d.cinfo.mem->max_memory_to_use = static_cast<long>(bytes + k_buffer_memory);
  return true;
}

// Returns false when the library failed (message in d.err.message) or the sink refused (d.sink_status).
bool run_decoder(Decoder& d, const Input& input, const JpegDecodeOptions& options, JpegRowSink& sink) {
  if (setjmp(d.err.jump)) return false;
  start(d, input);
  if (!hold_coefficient_memory(d)) return false;
  const int m = dct_scale_for(d.cinfo.image_width, d.cinfo.image_height, options.min_long_edge);
  d.cinfo.scale_num = static_cast<unsigned>(m);
  d.cinfo.scale_denom = 8;
  jpeg_calc_output_dimensions(&d.cinfo);
  const uint32_t width = d.cinfo.output_width;
  const uint32_t height = d.cinfo.output_height;
  const PixelLayout layout = layout_for(d.cinfo.out_color_space);
  static_assert(JpegRowSink::k_max_rows_at_once == Resampler::k_max_rows_at_once);
  d.sink_status = sink.begin({width, height, d.cinfo.image_width, d.cinfo.image_height, layout});
  if (!d.sink_status) return false;

  jpeg_start_decompress(&d.cinfo);
  const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
  const uint32_t band =
      std::clamp<uint32_t>(static_cast<uint32_t>(d.cinfo.rec_outbuf_height), 1, JpegRowSink::k_max_rows_at_once);
  d.pointers.resize(band);
  if (cmyk) d.cmyk.resize(size_t{width} * 4 * band);
  while (d.cinfo.output_scanline < height) {
    const uint32_t y = d.cinfo.output_scanline;
    const uint32_t want = std::min(band, height - y);
    for (uint32_t i = 0; i < want; ++i) {
      d.pointers[i] = cmyk ? d.cmyk.data() + size_t{width} * 4 * i : sink.row_buffer(y + i);
    }
    const JDIMENSION got = jpeg_read_scanlines(&d.cinfo, d.pointers.data(), want);
    if (got == 0) fail(reinterpret_cast<j_common_ptr>(&d.cinfo), "the decoder made no progress");
    if (cmyk) {
      for (uint32_t i = 0; i < got; ++i) {
        cmyk_to_rgb(d.cmyk.data() + size_t{width} * 4 * i, sink.row_buffer(y + i), width, d.cinfo.saw_Adobe_marker);
      }
    }
    sink.rows_ready(y, got);
  }
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

bool run_header(Decoder& d, std::span<const uint8_t> bytes) {
  if (setjmp(d.err.jump)) return false;
  start(d, Input{bytes});
  return true;
}

class ImageSink final : public JpegRowSink {
 public:
  Status begin(const JpegFrame& frame) override {
    image = Image(frame.width, frame.height, frame.layout);
    return {};
  }
  uint8_t* row_buffer(uint32_t y) override { return image.row(y); }
  void rows_ready(uint32_t, uint32_t) override {}  // decoded in place

  Image image;
};

}  // namespace

Result<JpegHeader> read_jpeg_header(std::span<const uint8_t> bytes) {
  Decoder d;
  if (!run_header(d, bytes)) return Error(d.err.message);
  return JpegHeader{d.cinfo.image_width, d.cinfo.image_height, layout_for(d.cinfo.out_color_space)};
}

Size jpeg_decoded_size(uint32_t width, uint32_t height, const JpegDecodeOptions& options) {
  const int m = dct_scale_for(width, height, options.min_long_edge);
  return {scaled_side(width, m), scaled_side(height, m)};
}

Status decode_jpeg_rows(std::span<const uint8_t> bytes, const JpegDecodeOptions& options, JpegRowSink& sink) {
  Decoder d;
  if (run_decoder(d, Input{bytes}, options, sink)) return {};
  if (!d.sink_status) return d.sink_status;
  return Error(d.err.message);
}

Status decode_jpeg_file_rows(const std::filesystem::path& path, const JpegDecodeOptions& options, JpegRowSink& sink) {
  const auto quoted = [&path](const std::string& cause) { return Error("\"" + path.string() + "\": " + cause); };
  const RegularFile file(path);
  if (!file.is_open()) return quoted(file.error_text());
  Status status;
  {
    Decoder d;
    if (!run_decoder(d, Input{{}, file.fd()}, options, sink)) {
      if (!d.sink_status) {
        status = d.sink_status;
      } else if (d.file && d.file->read_error) {
        status = quoted(std::strerror(d.file->read_error));
      } else {
        status = Error(d.err.message);
      }
    }
  }
  return status;
}

Result<Image> decode_jpeg(std::span<const uint8_t> bytes, const JpegDecodeOptions& options) {
  ImageSink sink;
  if (auto status = decode_jpeg_rows(bytes, options, sink); !status) return Error(status.error());
  return std::move(sink.image);
}

Result<Image> decode_jpeg_file(const std::filesystem::path& path, const JpegDecodeOptions& options) {
  ImageSink sink;
  if (auto status = decode_jpeg_file_rows(path, options, sink); !status) {
    const std::string prefix = "\"" + path.string() + "\": ";
    return Error(status.error().rfind(prefix, 0) == 0 ? status.error() : prefix + status.error());
  }
  return std::move(sink.image);
}

namespace {

// Output into a growing vector.
struct VectorDestination {
  jpeg_destination_mgr pub;
  std::vector<uint8_t>* out;
};

void destination_init(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->resize(std::max<size_t>(dest->out->capacity(), 64 * 1024));
  dest->pub.next_output_byte = dest->out->data();
  dest->pub.free_in_buffer = dest->out->size();
}

boolean destination_grow(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  const size_t used = dest->out->size();  // the library calls this only when the buffer is full
  dest->out->resize(used * 2);
  dest->pub.next_output_byte = dest->out->data() + used;
  dest->pub.free_in_buffer = dest->out->size() - used;
  return TRUE;
}

void destination_term(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<VectorDestination*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

struct Encoder {
  jpeg_compress_struct cinfo{};
  ErrorManager err{};
  VectorDestination dest{};
  bool created = false;
  std::vector<JSAMPROW> pointers;

  Encoder() { set_up_errors(err); }
  ~Encoder() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
};

bool run_encoder(Encoder& e, const Image& image, int quality, std::vector<uint8_t>& out) {
  if (setjmp(e.err.jump)) return false;
  e.cinfo.err = &e.err.pub;
  jpeg_create_compress(&e.cinfo);
  e.created = true;
  e.dest.pub.init_destination = destination_init;
  e.dest.pub.empty_output_buffer = destination_grow;
  e.dest.pub.term_destination = destination_term;
  e.dest.out = &out;
  e.cinfo.dest = &e.dest.pub;
  e.cinfo.image_width = image.width;
  e.cinfo.image_height = image.height;
  const bool gray = image.layout == PixelLayout::gray8;
  e.cinfo.input_components = gray ? 1 : 3;
  e.cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&e.cinfo);  // 4:2:0 for colour
  jpeg_set_quality(&e.cinfo, std::clamp(quality, 1, 100), TRUE);
  jpeg_start_compress(&e.cinfo, TRUE);
  constexpr uint32_t k_band = 16;
  e.pointers.resize(k_band);
  while (e.cinfo.next_scanline < image.height) {
    const uint32_t y = e.cinfo.next_scanline;
    const uint32_t n = std::min(k_band, image.height - y);
    for (uint32_t i = 0; i < n; ++i) e.pointers[i] = const_cast<uint8_t*>(image.row(y + i));
    jpeg_write_scanlines(&e.cinfo, e.pointers.data(), n);
  }
  jpeg_finish_compress(&e.cinfo);
  return true;
}

}  // namespace

Result<std::vector<uint8_t>> encode_jpeg(const Image& image, int quality, size_t reserve) {
  if (image.empty()) return Error("cannot encode an empty picture");
  if (image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION) {
    return Error("the picture is too large for JPEG (" + std::to_string(image.width) + " x " +
                 std::to_string(image.height) + ")");
  }
  std::vector<uint8_t> out;
  out.reserve(reserve);
  Encoder e;
  if (!run_encoder(e, image, quality, out)) return Error(e.err.message);
  return out;
}

}  // namespace pictrail::engine
