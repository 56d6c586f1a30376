/*
 * Checks the wholeness judgement against complete photos and truncated copies of them, first over
 * bytes in memory and then over files on disk. A table pairs each sample, synthetic ones beside a
 * real JPEG, with the verdict it must get. The cuts fall on structural boundaries as well as
 * inside data, because a cut on a boundary leaves only well-formed pieces behind. Paths that
 * cannot be read as regular files have a test of their own.
 */
#include "app/link/whole_photo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "app/testing/photo_bytes.h"
#include "app/testing/temp_dir.h"

namespace pictrail::app {
namespace {

// A fixture that cannot be opened yields an empty string rather than an error, so the caller has
// to check the size.
std::string sample_jpeg() {
  std::ifstream in(std::string(PICTRAIL_FIXTURES_DIR) + "/../assets/samples/elopement.jpg", std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// substr clamps keep to the length. A difference such as size() - 12 must not go below zero: it
// would wrap to a huge value and cut nothing.
std::string cut(const std::string& bytes, size_t keep) { return bytes.substr(0, keep); }

TEST(WholePhoto, EachTypeWholeAndCut) {
  const JpegParts jpeg = jpeg_parts(100000);
  const std::string real_jpeg = sample_jpeg();
  // Stops here if the sample was not read, since the rows that halve it or drop its last byte need
  // real bytes to cut.
  ASSERT_GT(real_jpeg.size(), 10000u);
  const std::string png = whole_png(50000), webp = whole_webp(50001), heif = whole_heif(50000);
  // The offsets here and below follow from the layout. In this TIFF the header (8), field count
  // (2), three 12-byte fields (36) and next-IFD offset (4) end at 50, so a cut at 55 keeps five
  // bytes of what follows the IFD. The big-endian strip starts at 8 + 2 + 24 + 4 = 38, the BigTIFF
  // one at 16 + 8 + 40 + 8 = 72. Adding a field moves them all.
  const std::string tiff = whole_tiff(50000);
  // The same TIFF in big-endian byte order.
  std::string tiff_mm = "MM" + big_endian(42, 2) + big_endian(8, 4) + big_endian(2, 2) + big_endian(273, 2) +
                        big_endian(4, 2) + big_endian(1, 4) + big_endian(38, 4) + big_endian(279, 2) +
                        big_endian(3, 2) + big_endian(1, 4) + big_endian(3000, 2) + std::string(2, '\0') +
                        big_endian(0, 4) + pattern_bytes(3000);
  // BigTIFF: 8-byte offsets and counts, 20-byte fields; one strip after the IFD.
  std::string bigtiff = "II" + little_endian(43, 2) + little_endian(8, 2) + little_endian(0, 2) + little_endian(16, 8) +
                        little_endian(2, 8) + little_endian(273, 2) + little_endian(16, 2) + little_endian(1, 8) +
                        little_endian(72, 8) + little_endian(279, 2) + little_endian(16, 2) + little_endian(1, 8) +
                        little_endian(2000, 8) + little_endian(0, 8) + pattern_bytes(2000);
  // Start of the media box: its 50000 bytes of data end the file, behind a 4-byte size and a
  // 4-byte type. The row that replaces this box gives it size 0, which means "to the end of the
  // file", so the box fits at any length and only the item extents can show the cut.
  const size_t heif_mdat = heif.size() - 50000 - 8;

  // Some cuts leave an ending that looks complete: after the thumbnail the last bytes are an EOI,
  // and dropping the 12 bytes of IEND (length, type, CRC, no data) leaves a PNG of whole chunks.
  struct Case {
    const char* name;
    std::string bytes;
    Wholeness expected;
  } cases[] = {
      {"JPEG", jpeg.whole(), Wholeness::whole},
      {"JPEG with a clip appended after its EOI", jpeg.whole() + pattern_bytes(5000, 9) + "\xFF\xD9", Wholeness::whole},
      {"JPEG with fill bytes before its EOI", jpeg.head + jpeg.scan_data + "\xFF\xFF\xFF\xD9", Wholeness::whole},
      {"JPEG cut just after its thumbnail's EOI", cut(jpeg.whole(), jpeg.thumbnail_end), Wholeness::incomplete},
      {"JPEG cut in its thumbnail", cut(jpeg.whole(), jpeg.thumbnail_end - 100), Wholeness::incomplete},
      {"JPEG cut in its scan", cut(jpeg.whole(), jpeg.head.size() + 50000), Wholeness::incomplete},
      {"JPEG cut before its EOI", jpeg.head + jpeg.scan_data, Wholeness::incomplete},
      {"JPEG cut inside its EOI", jpeg.head + jpeg.scan_data + "\xFF", Wholeness::incomplete},
      {"JPEG of only SOI", "\xFF\xD8", Wholeness::incomplete},
      {"a real JPEG", real_jpeg, Wholeness::whole},
      {"a real JPEG cut in half", cut(real_jpeg, real_jpeg.size() / 2), Wholeness::incomplete},
      {"a real JPEG without its last byte", cut(real_jpeg, real_jpeg.size() - 1), Wholeness::incomplete},
      {"PNG", png, Wholeness::whole},
      {"PNG cut in its data", cut(png, 30000), Wholeness::incomplete},
      {"PNG cut in its IEND chunk", cut(png, png.size() - 2), Wholeness::incomplete},
      {"PNG cut just before IEND", cut(png, png.size() - 12), Wholeness::incomplete},
      {"WebP", webp, Wholeness::whole},
      {"WebP cut", cut(webp, webp.size() - 1), Wholeness::incomplete},
      {"WebP of its header only", cut(webp, 12), Wholeness::incomplete},
      {"HEIF", heif, Wholeness::whole},
      {"HEIF cut in its media data", cut(heif, heif.size() - 1), Wholeness::incomplete},
      {"HEIF cut where its media data begins", cut(heif, heif_mdat), Wholeness::incomplete},
      {"HEIF whose media box runs to the end, cut",
       cut(heif, heif_mdat) + big_endian(0, 4) + "mdat" + pattern_bytes(100), Wholeness::incomplete},
      {"HEIF cut in its meta box", cut(heif, 60), Wholeness::incomplete},
      {"TIFF", tiff, Wholeness::whole},
      {"TIFF cut in its strip", cut(tiff, tiff.size() - 1), Wholeness::incomplete},
      {"TIFF cut in a value", cut(tiff, 8 + 2 + 36 + 4 + 5), Wholeness::incomplete},
      {"TIFF cut in its IFD", cut(tiff, 20), Wholeness::incomplete},
      {"big-endian TIFF", tiff_mm, Wholeness::whole},
      {"big-endian TIFF cut", cut(tiff_mm, tiff_mm.size() - 10), Wholeness::incomplete},
      {"BigTIFF", bigtiff, Wholeness::whole},
      {"BigTIFF cut", cut(bigtiff, bigtiff.size() - 1), Wholeness::incomplete},
      {"an empty file", "", Wholeness::incomplete},
      {"bytes of no photo type", pattern_bytes(5000), Wholeness::incomplete},
  };
  // The trace names the failing row, and EXPECT lets the remaining rows run after a failure.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(photo_bytes_wholeness(c.bytes), c.expected);
  }

  // A file is read the same way, in windows: a scan longer than one of them.
  TempDir dir;
  const JpegParts large = jpeg_parts(3 << 20, 5);
  write_file(dir / "large.jpg", large.whole());
  // Dropping two bytes removes just the EOI, so the verdict depends on reading the scan through to
  // the very end.
  write_file(dir / "large-cut.jpg", cut(large.whole(), large.whole().size() - 2));
  EXPECT_EQ(photo_wholeness(dir / "large.jpg"), Wholeness::whole);
  EXPECT_EQ(photo_wholeness(dir / "large-cut.jpg"), Wholeness::incomplete);
}

TEST(WholePhoto, WhatCannotBeReadIsLeftToTheUpload) {
  TempDir dir;
  // Must succeed before going on: without the pipe the path would be missing, and the next check
  // would pass for the wrong reason. Nothing ever opens the pipe for writing, so a plain blocking
  // open for reading would hang the test.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  EXPECT_EQ(photo_wholeness(dir / "pipe.jpg"), Wholeness::unreadable);
  EXPECT_EQ(photo_wholeness(dir / "missing.jpg"), Wholeness::unreadable);
}

}  // namespace
}  // namespace pictrail::app
