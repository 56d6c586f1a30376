/*
 * Checks render_preview from a file on disk to finished pixels, and apply_orientation on its own
 * with tiny hand-made pictures. Most tests paint a picture in memory, encode it as a JPEG in a
 * temporary folder, wrap its path in a catalog entry and render that entry to a given spec. They
 * then compare the size, layout, source size or pixels with values worked out by hand or built
 * from the same decode, resize and turn steps. The last test feeds damaged files, missing files
 * and paths that are not regular files, and pins the error text, whose prefix tells which decoder
 * refused. RAW entries occur only in these failure cases.
 */
#include "engine/preview.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/testing/test_folder.h"
#include "engine/jpeg_codec.h"
#include "engine/resample.h"

namespace pictrail::engine {
namespace {

// Brightness rises from left to right, each channel starts 40 above the one before, and sums wrap
// at 256: at the right edge of row 0, channel 1 is 255 + 40 = 295, stored as 39. The max keeps a
// picture one pixel wide from dividing by zero, which the 1 x 5000 case needs.
Image gradient(uint32_t width, uint32_t height, PixelLayout layout = PixelLayout::rgb8) {
  Image image(width, height, layout);
  const uint32_t c = bytes_per_pixel(layout);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t k = 0; k < c; ++k)
        image.row(y)[x * c + k] = static_cast<uint8_t>((x * 255 / std::max(1u, width - 1) + k * 40 + y / 8) & 255);
  return image;
}

// JPEG is lossy, so the file does not give back exactly the pixels passed in. Tests that look at
// colours therefore allow a margin or compare with a decode of the same file.
std::filesystem::path write_jpeg(const TestFolder& folder, const std::string& name, const Image& image) {
  auto bytes = encode_jpeg(image, 85);
  EXPECT_TRUE(bytes.ok());
  return folder.write(name, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

CatalogEntry jpeg_entry(const std::filesystem::path& path, uint16_t orientation = 1) {
  CatalogEntry e;
  e.path = path;
  e.orientation = orientation;
  return e;
}

TEST(Preview, ScalesJpegsDownToTheLongEdgeNeverUp) {
  TestFolder folder;
  struct Case {
    uint32_t w, h;
    PreviewSpec spec;
    uint32_t want_w, want_h;
  };
  // The short edge follows the long one and is rounded: 1080 x 256 / 1620 = 170.7 gives 171, and
  // 1080 x 1600 / 1620 = 1066.7 gives 1067. Full ignores its long edge of 256.
  const Case cases[] = {
      {1620, 1080, k_thumb_spec, 256, 171},  // DCT scaling to 405 x 270, then Lanczos3
      {1620, 1080, k_display_spec, 1600, 1067},
      {1024, 683, k_display_spec, 1024, 683},  // smaller than asked: as it is
      {1, 5000, k_thumb_spec, 1, 256},         // 0.05 rounds to 0 and is raised to 1
      {3000, 2000, {PreviewKind::Full, 256}, 3000, 2000},
      {600, 400, {PreviewKind::Thumb, 600}, 600, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.spec.long_edge));
    const auto path = write_jpeg(folder, "p.jpg", gradient(c.w, c.h));
    auto preview = render_preview(jpeg_entry(path), c.spec);
    ASSERT_TRUE(preview.ok()) << preview.error();
    EXPECT_EQ(preview->pixels->width, c.want_w);
    EXPECT_EQ(preview->pixels->height, c.want_h);
    EXPECT_EQ(preview->pixels->layout, PixelLayout::rgb8);
    // The source size is the stored picture's, not that of the reduced decode: 1620 x 1080 even
    // where the decoder delivered 405 x 270.
    EXPECT_EQ(preview->source_width, c.w);
    EXPECT_EQ(preview->source_height, c.h);
  }
}

TEST(Preview, ScalesGreyJpegsToo) {
  // A grey picture must not come back at full size: it is scaled, then widened to RGB.
  TestFolder folder;
  const auto path = write_jpeg(folder, "grey.jpg", gradient(3000, 2000, PixelLayout::gray8));
  auto preview = render_preview(jpeg_entry(path), k_thumb_spec);
  ASSERT_TRUE(preview.ok()) << preview.error();
  EXPECT_EQ(preview->pixels->width, 256u);
  EXPECT_EQ(preview->pixels->height, 171u);
  EXPECT_EQ(preview->pixels->layout, PixelLayout::rgb8);
  // A pixel near the middle of the 256 x 171 result; equal channels show that the widening added
  // no tint.
  const uint8_t* p = preview->pixels->row(100) + 3 * 128;
  EXPECT_EQ(p[0], p[1]);
  EXPECT_EQ(p[1], p[2]);
}

TEST(Preview, TurnsThePictureUpright) {
  TestFolder folder;
  const auto path = write_jpeg(folder, "o.jpg", gradient(1620, 1080));
  // 0 and 9 lie outside the EXIF range of 1 to 8 and must act like 1.
  for (uint16_t orientation : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    auto preview = render_preview(jpeg_entry(path, orientation), {PreviewKind::Display, 300});
    ASSERT_TRUE(preview.ok());
    // Values 5 to 8 swap width and height, and the source size must swap with them: 1620 x 1080 is
    // reported as 1080 x 1620.
    const bool turned = orientation >= 5 && orientation <= 8;
    EXPECT_EQ(preview->pixels->width, turned ? 200u : 300u);
    EXPECT_EQ(preview->pixels->height, turned ? 300u : 200u);
    EXPECT_EQ(preview->source_width, turned ? 1080u : 1620u);
    EXPECT_EQ(preview->source_height, turned ? 1620u : 1080u);
  }
}

TEST(Preview, DecodesScaledStraightToTheLongEdgeThenTurnsUpright) {
  // 3300 x 2200 asked at 1600: the decoder's 1/2 scaling gives 1650 x 1100, Lanczos3 the last step. A red
  // block marks the top left corner of the picture as stored.
  TestFolder folder;
  Image stored = gradient(3300, 2200);
  for (uint32_t y = 0; y < 400; ++y)
    for (uint32_t x = 0; x < 400; ++x) {
      uint8_t* p = stored.row(y) + 3 * x;
      p[0] = 255;
      p[1] = 0;
      p[2] = 0;
    }
  const auto path = write_jpeg(folder, "camera.jpg", stored);
  auto decoded = decode_jpeg_file(path, {1600});
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  // Pins the halving itself. The byte comparison below could not reveal a change here, since its
  // reference comes from this same decode.
  ASSERT_EQ(decoded->width, 1650u);
  Resampler resampler;
  auto scaled = resampler.resize(*decoded, 1600, 1067, Filter::lanczos3);
  ASSERT_TRUE(scaled.ok());
  struct Case {
    uint16_t orientation;
    uint32_t w, h;
    uint32_t red_x, red_y;  // where the marked corner is shown
  };
  // The red block shrinks to about 400 x 1600 / 3300 = 194 pixels a side, so a point 40 in from
  // the edges lies well inside it. Orientation 6 is a quarter turn clockwise and brings the corner
  // to the top right: x = 1067 - 40 = 1027, y = 40.
  const Case cases[] = {
      {1, 1600, 1067, 40, 40}, {3, 1600, 1067, 1560, 1027}, {6, 1067, 1600, 1027, 40}, {8, 1067, 1600, 40, 1560}};
  for (const auto& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    auto preview = render_preview(jpeg_entry(path, c.orientation), k_display_spec);
    ASSERT_TRUE(preview.ok()) << preview.error();
    const Image& pixels = *preview->pixels;
    EXPECT_EQ(pixels.width, c.w);
    EXPECT_EQ(pixels.height, c.h);
    EXPECT_EQ(preview->source_width, c.w > c.h ? 3300u : 2200u);
    EXPECT_EQ(preview->source_height, c.w > c.h ? 2200u : 3300u);
    // Exact equality also fixes the order of steps, because turning before scaling could round
    // some pixels differently.
    EXPECT_EQ(pixels.pixels, apply_orientation(*scaled, c.orientation).pixels);
    const uint8_t* red = pixels.row(c.red_y) + 3 * c.red_x;
    EXPECT_GE(red[0], 240);
    EXPECT_LE(red[1], 15);
  }
}

TEST(Preview, OrientationTableMovesPixelsLikeExif) {
  // 2 x 1 picture: left pixel 1, right pixel 2.
  Image image(2, 1, PixelLayout::gray8);
  image.pixels[0] = 1;
  image.pixels[1] = 2;
  struct Case {
    uint16_t orientation;
    uint32_t w, h;
    std::vector<uint8_t> pixels;
  };
  // On a 2 x 1 picture 5 looks like 6 and 7 looks like 8; the square further down tells them
  // apart.
  const Case cases[] = {{1, 2, 1, {1, 2}}, {2, 2, 1, {2, 1}}, {3, 2, 1, {2, 1}}, {4, 2, 1, {1, 2}}, {5, 1, 2, {1, 2}},
                        {6, 1, 2, {1, 2}}, {7, 1, 2, {2, 1}}, {8, 1, 2, {2, 1}}, {0, 2, 1, {1, 2}}, {9, 2, 1, {1, 2}}};
  for (const auto& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    const Image out = apply_orientation(image, c.orientation);
    EXPECT_EQ(out.width, c.w);
    EXPECT_EQ(out.height, c.h);
    EXPECT_EQ(std::vector<uint8_t>(out.pixels.begin(), out.pixels.end()), c.pixels);
  }
  // Value 5 transposes: (x, y) -> (y, x); value 7 transposes across the other diagonal.
  Image square(2, 2, PixelLayout::gray8);
  for (uint8_t i = 0; i < 4; ++i) square.pixels[i] = i;  // 0 1 / 2 3
  const Image five = apply_orientation(square, 5);
  const Image seven = apply_orientation(square, 7);
  EXPECT_EQ(std::vector<uint8_t>(five.pixels.begin(), five.pixels.end()), (std::vector<uint8_t>{0, 2, 1, 3}));
  // The corners 0 and 3 change places while 1 and 2 stay.
  EXPECT_EQ(std::vector<uint8_t>(seven.pixels.begin(), seven.pixels.end()), (std::vector<uint8_t>{3, 1, 2, 0}));
}

TEST(Preview, BadJpegsGiveTheDecodeError) {
  TestFolder folder;
  const auto good = encode_jpeg(gradient(640, 480), 85);
  ASSERT_TRUE(good.ok());
  const std::string bytes(reinterpret_cast<const char*>(good->data()), good->size());
  // The same file with a frame header that claims 60000 x 60000 pixels.
  std::string enormous = bytes;
  // FF C0 starts the baseline frame header. Two marker bytes, two length bytes and one precision
  // byte precede the height and width, hence the offset of 5; EA 60 is 60000.
  const size_t sof = enormous.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  enormous.replace(sof + 5, 4, "\xEA\x60\xEA\x60");
  struct Case {
    const char* name;
    std::string content;
    const char* error;  // nullptr: any "jpeg decode: " error
  };
  // libjpeg itself only warns about a premature end and carries on with filler data, so the
  // truncated case makes sure that a half picture is reported as an error.
  const Case cases[] = {
      {"zero.jpg", "", nullptr},
      {"text.jpg", "hello", nullptr},
      {"truncated.jpg", bytes.substr(0, bytes.size() / 2), "jpeg decode: Premature end of JPEG file"},
      {"enormous.jpg", enormous, "jpeg decode: the picture is larger than the limit of 200 megapixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto preview = render_preview(jpeg_entry(folder.write(c.name, c.content)), k_thumb_spec);
    ASSERT_FALSE(preview.ok());
    EXPECT_EQ(preview.error().rfind("jpeg decode: ", 0), 0u) << preview.error();
    if (c.error) {
      EXPECT_EQ(preview.error(), c.error);
    }
  }
  const auto gone = folder.path() / "gone.jpg";
  EXPECT_EQ(render_preview(jpeg_entry(gone), k_thumb_spec).error(),
            "jpeg decode: \"" + gone.string() + "\": No such file or directory");
  // A RAW that is gone fails at opening.
  CatalogEntry raw = jpeg_entry(folder.path() / "gone.cr3");
  raw.is_raw = true;
  EXPECT_EQ(render_preview(raw, k_thumb_spec).error(), "open: No such file or directory");
  // A FIFO or a device where a photo was is refused at once, never waited on.
  const auto fifo = folder.path() / "fifo.jpg";
  // Opening a FIFO for reading normally blocks until a writer comes, so a regression here would
  // hang the test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(render_preview(jpeg_entry(fifo), k_thumb_spec).error(),
            "jpeg decode: \"" + fifo.string() + "\": not a regular file");
  CatalogEntry raw_fifo = jpeg_entry(fifo);
  raw_fifo.is_raw = true;
  EXPECT_EQ(render_preview(raw_fifo, k_display_spec).error(), "open: not a regular file");
  // /dev/zero opens at once and never runs out of bytes, so the refusal has to come from the file
  // type.
  CatalogEntry device = jpeg_entry("/dev/zero");
  device.is_raw = true;
  EXPECT_EQ(render_preview(device, k_thumb_spec).error(), "open: not a regular file");
  // A text file named .cr3 has no decoder, whatever the entry says.
  CatalogEntry text = jpeg_entry(folder.write("text.cr3", "not a raw file"));
  // Only the prefix is compared, as the rest is LibRaw's own wording. The test leaves is_raw
  // unset, yet expects the error RawFile::open gives when LibRaw rejects a file.
  EXPECT_EQ(render_preview(text, k_thumb_spec).error().rfind("no decoder: ", 0), 0u);
}

}  // namespace
}  // namespace pictrail::engine
