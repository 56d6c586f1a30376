/*
 * Encodes synthetic pictures and decodes them again from memory, from files and through row sinks,
 * comparing pixels, sizes and error texts. The gradient's value at each position is known, so a
 * decoded or shrunk copy is checked against one computed afresh. Damaged inputs are made from a
 * good encoding by cutting it, overwriting bytes or changing its declared size.
 */
#include "engine/jpeg_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/test_folder.h"

namespace pictrail::engine {
namespace {

// A smooth colour picture: JPEG keeps it within a few levels.
Image gradient(uint32_t width, uint32_t height) {
  Image image(width, height, PixelLayout::rgb8);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = image.row(y) + 3 * x;
      // The ramps run from 0 in the first column or row to 255 in the last at any larger size, so
      // a gradient built at half size is what a half-size decode should resemble. The max keeps a
      // one-pixel side from dividing by zero.
      p[0] = static_cast<uint8_t>(255 * x / std::max(1u, width - 1));
      p[1] = static_cast<uint8_t>(255 * y / std::max(1u, height - 1));
      p[2] = 96;
    }
  return image;
}

std::vector<uint8_t> encoded(const Image& image, int quality = 90) {
  auto bytes = encode_jpeg(image, quality);
  EXPECT_TRUE(bytes.ok()) << bytes.error();
  return bytes.ok() ? *bytes : std::vector<uint8_t>{};
}

// Walks a's length, so b must hold at least as many bytes. The subtraction is done in int and
// cannot wrap.
int worst_difference(const Image& a, const Image& b) {
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
  return worst;
}

TEST(JpegCodec, RoundTripsColourAndGrey) {
  // Neither side is a multiple of 16 (203 = 12 x 16 + 11, 97 = 6 x 16 + 1), so the picture only
  // partly fills its edge blocks.
  const Image colour = gradient(203, 97);
  auto back = decode_jpeg(encoded(colour));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->width, 203u);
  EXPECT_EQ(back->height, 97u);
  EXPECT_EQ(back->layout, PixelLayout::rgb8);
  EXPECT_LE(worst_difference(colour, *back), 12);

  Image grey(64, 48, PixelLayout::gray8);
  for (uint32_t y = 0; y < 48; ++y)
    for (uint32_t x = 0; x < 64; ++x) grey.row(y)[x] = static_cast<uint8_t>(2 * x + y);
  const auto grey_bytes = encoded(grey);
  auto header = read_jpeg_header(grey_bytes);
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header->layout, PixelLayout::gray8);
  auto grey_back = decode_jpeg(grey_bytes);
  ASSERT_TRUE(grey_back.ok());
  EXPECT_EQ(grey_back->layout, PixelLayout::gray8);
  EXPECT_LE(worst_difference(grey, *grey_back), 6);
}

TEST(JpegCodec, ShrinksWhileDecodingOnlyAsFarAsAsked) {
  struct Case {
    uint32_t w, h, min_long, want_w, want_h;
  };
  const Case cases[] = {
      {6000, 4000, 0, 6000, 4000},     // full size when not asked
      {6000, 4000, 512, 750, 500},     // thumbnail: 1/8 keeps 750 >= 512
      {6000, 4000, 3200, 3750, 2500},  // display: 5/8; 1/2 would give 3000 < 3200
      {6000, 4000, 4000, 6000, 4000},  // 3/4 is slower than the full size
      {1620, 1080, 512, 810, 540},     // 1/4 would give 405
      {1620, 1080, 3200, 1620, 1080},  // never enlarges
      {4000, 6000, 1000, 1000, 1500},  // 1/4, portrait
      {1001, 17, 126, 126, 3},         // sides round up, as the library does
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " keeping " + std::to_string(c.min_long));
    EXPECT_EQ(jpeg_decoded_size(c.w, c.h, {c.min_long}), (Size{c.want_w, c.want_h}));
  }
  // 1/4 would give 100 < 200, while 1/2 gives exactly 200, which is enough because the limit is
  // inclusive.
  auto half = decode_jpeg(encoded(gradient(400, 300)), {200});
  ASSERT_TRUE(half.ok()) << half.error();
  EXPECT_EQ(half->width, 200u);
  EXPECT_EQ(half->height, 150u);
  EXPECT_LE(worst_difference(*half, gradient(200, 150)), 12);
}

// Overwrites the size fields of the first SOFn marker.
std::vector<uint8_t> with_declared_size(std::vector<uint8_t> bytes, uint16_t width, uint16_t height) {
  for (size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] >= 0xC0 && bytes[i + 1] <= 0xC2) {
      // After the two marker bytes come two of length and one of precision, so height starts at
      // offset 5 and width at 7, both high byte first.
      bytes[i + 5] = height >> 8;
      bytes[i + 6] = height & 0xFF;
      bytes[i + 7] = width >> 8;
      bytes[i + 8] = width & 0xFF;
      return bytes;
    }
  }
  ADD_FAILURE() << "no frame header";
  return bytes;
}

TEST(JpegCodec, DamagedInputGivesAnErrorNotAPicture) {
  const auto good = encoded(gradient(320, 240));
  std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<uint8_t> corrupt = good;
  // Steps of 37 give the same bytes on each run and pass through all 256 values, so 0xFF turns up
  // followed by 0x24 (255 + 37 - 256 = 36): a marker code, not an escaped data byte.
  for (size_t i = good.size() / 3; i < good.size() / 3 + 400; ++i) corrupt[i] = static_cast<uint8_t>(i * 37);
  const std::string text = "this is not a picture\n";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"text", {text.begin(), text.end()}},
      {"header only", {good.begin(), good.begin() + 20}},
      {"truncated", truncated},
      {"corrupt entropy data", corrupt},
      {"declares 65000 x 65000", with_declared_size(good, 65000, 65000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode_jpeg(c.bytes);
    ASSERT_FALSE(image.ok());
    EXPECT_FALSE(image.error().empty());
  }
  // 65000 fits the two-byte field and the library's own limit on a side, so the pixel count
  // decides: 4225 million against 200 million.
  EXPECT_EQ(decode_jpeg(with_declared_size(good, 65000, 65000)).error(),
            "the picture is larger than the limit of 200 megapixels");
  EXPECT_EQ(decode_jpeg(truncated).error(), "Premature end of JPEG file");
}

TEST(JpegCodec, ReadsFilesInPiecesWithTheSameResult) {
  TestFolder folder;
  // Larger than the read buffer, with a marker segment to skip that is larger still.
  const auto bytes = encoded(gradient(900, 700), 95);
  // The length counts its own two bytes, so 65531 bytes of filler follow. The first read of 65536
  // bytes holds 6 header bytes and 65530 of filler, one short of the skip, which makes the file
  // source seek.
  const size_t length = 65533;
  std::vector<uint8_t> with_segment = {0xFF, 0xD8, 0xFF, 0xEB, uint8_t(length >> 8), uint8_t(length & 0xFF)};
  with_segment.resize(with_segment.size() + length - 2, 0x55);
  with_segment.insert(with_segment.end(), bytes.begin() + 2, bytes.end());
  const auto path =
      folder.write("a.jpg", std::string_view(reinterpret_cast<const char*>(with_segment.data()), with_segment.size()));
  auto from_file = decode_jpeg_file(path, {300});
  // Decodes the picture without the added segment: equal pixels show that the skip landed on the
  // right byte.
  auto from_memory = decode_jpeg(bytes, {300});
  ASSERT_TRUE(from_file.ok()) << from_file.error();
  ASSERT_TRUE(from_memory.ok());
  EXPECT_EQ(from_file->width, 450u);
  EXPECT_EQ(from_file->pixels, from_memory->pixels);
}

TEST(JpegCodec, FileErrorsNameThePathAndTheCause) {
  TestFolder folder;
  const auto missing = folder.path() / "no-such-file.jpg";
  // The row decoder has already quoted the path here, so this also checks that decode_jpeg_file
  // does not add it twice.
  EXPECT_EQ(decode_jpeg_file(missing).error(), "\"" + missing.string() + "\": No such file or directory");
  EXPECT_EQ(decode_jpeg_file(folder.path()).error(), "\"" + folder.path().string() + "\": Is a directory");
  const auto good = encoded(gradient(320, 240));
  const auto cut =
      folder.write("cut.jpg", std::string_view(reinterpret_cast<const char*>(good.data()), good.size() / 2));
  EXPECT_EQ(decode_jpeg_file(cut).error(), "\"" + cut.string() + "\": Premature end of JPEG file");
  const auto empty = folder.write("empty.jpg", "");
  EXPECT_FALSE(decode_jpeg_file(empty).ok());
}

TEST(JpegCodec, StreamsRowsTopToBottom) {
  struct Collector : JpegRowSink {
    Status begin(const JpegFrame& frame) override {
      buffer.assign(size_t{frame.width} * 3 * k_max_rows_at_once, 0);
      width = frame.width;
      return {};
    }
    // Rows share 16 slots, so row 16 overwrites row 0. Rows of one request never collide, but
    // rows_ready must use them before the next request.
    uint8_t* row_buffer(uint32_t y) override { return buffer.data() + size_t{y % k_max_rows_at_once} * width * 3; }
    void rows_ready(uint32_t y, uint32_t count) override {
      EXPECT_EQ(y, next);
      for (uint32_t i = 0; i < count; ++i) greens.push_back(row_buffer(y + i)[1]);  // the first pixel's green
      next += count;
    }
    std::vector<uint8_t> buffer;
    uint32_t width = 0, next = 0;
    std::vector<uint8_t> greens;
  } sink;
  ASSERT_TRUE(decode_jpeg_rows(encoded(gradient(50, 120), 95), {}, sink).ok());
  ASSERT_EQ(sink.greens.size(), 120u);
  EXPECT_LE(sink.greens.front(), 4);
  EXPECT_GE(sink.greens.back(), 251);

  struct Refuser : JpegRowSink {
    Status begin(const JpegFrame&) override { return Error("no room"); }
    uint8_t* row_buffer(uint32_t) override { return nullptr; }
    // The error from begin must stop the decoding first, so row_buffer may return null and an
    // announced row fails the test.
    void rows_ready(uint32_t, uint32_t) override { ADD_FAILURE(); }
  } refuser;
  EXPECT_EQ(decode_jpeg_rows(encoded(gradient(50, 120)), {}, refuser).error(), "no room");
}

}  // namespace
}  // namespace pictrail::engine
