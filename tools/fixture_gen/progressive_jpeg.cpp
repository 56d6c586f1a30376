// Progressive JPEGs for tests and benchmarks: a lossless rewrite of a baseline file, and a tiny file whose
// decoding needs memory for every coefficient of a huge picture.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "fixture_gen/fixtures.h"

namespace pictrail::fixtures {

namespace {

struct ErrorJump {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_out(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorJump*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Everything libjpeg touches lives here, outside the frame that calls setjmp.
struct Transcoder {
  jpeg_decompress_struct in{};
  jpeg_compress_struct out{};
  ErrorJump in_err{};
  ErrorJump out_err{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool in_created = false;
  bool out_created = false;

  ~Transcoder() {
    if (out_created) jpeg_destroy_compress(&out);
    if (in_created) jpeg_destroy_decompress(&in);
    std::free(buffer);
  }
};

bool transcode(Transcoder& t, const std::vector<uint8_t>& jpeg) {
  t.in.err = jpeg_std_error(&t.in_err.pub);
  t.in_err.pub.error_exit = jump_out;
  t.out.err = jpeg_std_error(&t.out_err.pub);
  t.out_err.pub.error_exit = jump_out;
  if (setjmp(t.in_err.jump) || setjmp(t.out_err.jump)) return false;
  jpeg_create_decompress(&t.in);
  t.in_created = true;
  jpeg_create_compress(&t.out);
  t.out_created = true;
  jpeg_mem_src(&t.in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_save_markers(&t.in, JPEG_APP0 + 1, 0xFFFF);  // EXIF
  jpeg_read_header(&t.in, TRUE);
  jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&t.in);
  jpeg_copy_critical_parameters(&t.in, &t.out);
  jpeg_simple_progression(&t.out);
  jpeg_mem_dest(&t.out, &t.buffer, &t.size);
  jpeg_write_coefficients(&t.out, coefficients);
  for (jpeg_saved_marker_ptr m = t.in.marker_list; m; m = m->next) {
    jpeg_write_marker(&t.out, m->marker, m->data, m->data_length);
  }
  jpeg_finish_compress(&t.out);
  jpeg_finish_decompress(&t.in);
  return true;
}

// Writes entropy-coded bits most significant first, with the byte stuffing JPEG requires after 0xFF.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = static_cast<uint8_t>(byte_ << 1 | ((bits >> i) & 1));
      if (++filled_ == 8) flush_byte();
    }
  }
  void finish() {  // pads the last byte with one bits
    while (filled_ != 0) put(1, 1);
  }

 private:
  void flush_byte() {
    out_.push_back(byte_);
    if (byte_ == 0xFF) out_.push_back(0x00);
    byte_ = 0;
    filled_ = 0;
  }
  std::vector<uint8_t>& out_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void marker(std::vector<uint8_t>& out, uint8_t code, const std::vector<uint8_t>& body) {
  out.push_back(0xFF);
  out.push_back(code);
  put16(out, static_cast<uint32_t>(body.size() + 2));
  out.insert(out.end(), body.begin(), body.end());
}

// Blocks of 8 x 8 of one component of a 4:2:0 picture, as a scan of that component alone visits them.
uint64_t component_blocks(uint32_t width, uint32_t height, bool luma) {
  const uint64_t w = luma ? width : (width + 1) / 2;
  const uint64_t h = luma ? height : (height + 1) / 2;
  return ((w + 7) / 8) * ((h + 7) / 8);
}

}  // namespace

Result<std::vector<uint8_t>> make_progressive(const std::vector<uint8_t>& jpeg) {
  Transcoder t;
  if (!transcode(t, jpeg)) return Error(t.in_err.message[0] ? t.in_err.message : t.out_err.message);
  return std::vector<uint8_t>(t.buffer, t.buffer + t.size);
}

std::vector<uint8_t> progressive_flat_jpeg(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {0xFF, 0xD8};
  // One quantisation table of ones.
  std::vector<uint8_t> dqt = {0x00};
  dqt.insert(dqt.end(), 64, 1);
  marker(out, 0xDB, dqt);
  // Progressive frame, 4:2:0 YCbCr.
  std::vector<uint8_t> sof = {8};
  put16(sof, height);
  put16(sof, width);
  sof.insert(sof.end(), {3, 1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0});
  marker(out, 0xC2, sof);
  // DC table: the one symbol "difference 0" as the code 0. AC table: the end-of-band runs EOB0 to EOB14
  // (symbols 0x00 to 0xE0) as the 4-bit codes 0000 to 1110.
  std::vector<uint8_t> dht = {0x00, 1};
  dht.insert(dht.end(), 15, 0);
  dht.push_back(0x00);
  dht.push_back(0x10);
  dht.insert(dht.end(), {0, 0, 0, 15});
  dht.insert(dht.end(), 12, 0);
  for (uint8_t n = 0; n <= 14; ++n) dht.push_back(static_cast<uint8_t>(n << 4));
  marker(out, 0xC4, dht);

  // First scan: the DC coefficients of all three components, interleaved, every difference 0.
  marker(out, 0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0x00});
  {
    BitWriter bits(out);
    const uint64_t mcus = uint64_t{(width + 15) / 16} * ((height + 15) / 16);
    for (uint64_t i = 0; i < mcus; ++i) bits.put(0, 6);  // 4 luma and 2 chroma blocks
    bits.finish();
  }
  // Then each component's AC coefficients 1 to 63 as end-of-band runs of at most 32,767 blocks.
  for (uint8_t component = 1; component <= 3; ++component) {
    marker(out, 0xDA, {1, component, 0x00, 1, 63, 0x00});
    BitWriter bits(out);
    for (uint64_t left = component_blocks(width, height, component == 1); left > 0;) {
      const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(left, 32767));
      int n = 0;
      while ((run >> (n + 1)) != 0) ++n;
      bits.put(static_cast<uint32_t>(n), 4);
      bits.put(run - (1u << n), n);
      left -= run;
    }
    bits.finish();
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

}  // namespace pictrail::fixtures
