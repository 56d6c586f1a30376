/*
 * Checks RAW metadata and embedded previews end to end, with stored camera files compared against
 * tables and with DNG files built during the run. A file goes through read_photo_metadata, which
 * yields a catalogue entry carrying the error or the metadata and the kept layout; render_preview
 * then turns that entry into a picture whose size, source size or error is compared. Dropping the
 * layout from a copy of the entry forces the path that parses the file again, so the two paths can
 * be compared. The generated files share one encoded set of images for the suite, which tests copy
 * before altering. A few tests call RawFile or read_embedded_image directly to see which image a
 * getter picks.
 */
#include "engine/raw_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base/testing/test_folder.h"
#include "engine/catalog.h"
#include "engine/jpeg_codec.h"
#include "engine/preview.h"
#include "fixture_gen/fixtures.h"

namespace pictrail::engine {
namespace {

// PICTRAIL_FIXTURES_DIR has to be defined as a path when this is compiled; the tests list this
// folder without descending into subfolders.
const std::filesystem::path k_raw_fixtures = std::filesystem::path(PICTRAIL_FIXTURES_DIR) / "raw";

// What each RAW fixture holds, as its metadata table records it (LibRaw 0.21 opens the current cameras'
// CR3 files; the stripped and truncated files that no decoder opens keep their refusal).
TEST(RawFixtures, GiveTheMetadataOrTheErrorTheirTablePredicts) {
  // One row for one fixture. A row with an error expects no camera and no time, and a row without
  // one expects both to match, a missing date included.
  struct Case {
    const char* file;
    const char* camera;  // nullptr: an error is expected instead
    const char* date;    // nullptr: no capture time
    // Kept as text because "00" and a missing field are different cases: the first is handed to
    // the parser, the second becomes nullopt.
    const char* sub_seconds;
    // Compared for refused files too. These must report 1, even one like the Sony ZV-E10 file
    // whose name says orient6.
    uint16_t orientation;
    const char* error;
  };
  // Only the prefix is this program's; the rest is the decoder's own text, so a LibRaw release
  // that words it differently fails these rows.
  const char* unsupported = "no decoder: Unsupported file format or not RAW file";
  // Rows are found by file name, so their order is free. Of the 21 rows, 5 expect a refusal, which
  // leaves the 16 files that the layout test counts.
  const Case cases[] = {
      {"canon-eos-350d-stripped.cr2", nullptr, nullptr, nullptr, 1, unsupported},
      {"canon-powershot-s90-truncated.cr2", nullptr, nullptr, nullptr, 1, unsupported},
      {"canon-eos-m50-stripped.cr3", "Canon EOS M50", "2018:02:21 12:08:56", "21", 1, nullptr},
      {"canon-eos-r-truncated-orient6.cr3", "Canon EOS R", "2019:12:05 13:32:49", "54", 6, nullptr},
      {"canon-eos-r6-pruned.cr3", "Canon EOS R6", "2021:05:12 12:21:21", "92", 1, nullptr},
      {"canon-eos-r6-truncated.cr3", "Canon EOS R6", "2025:09:06 20:24:47", "72", 1, nullptr},
      {"nikon-coolscan-iv-ed-scanner.nef", "Nikon COOLSCAN IV ED", nullptr, nullptr, 1, nullptr},
      {"nikon-d1-truncated.nef", "Nikon D1", "2000:11:19 13:01:50", "24", 1, nullptr},
      {"nikon-d70-stripped.nef", "Nikon D70", "2004:06:09 16:02:35", "00", 1, nullptr},
      {"nikon-d70s-jpeg-misnamed.nef", nullptr, nullptr, nullptr, 1, unsupported},
      {"sony-dslr-a330-truncated.arw", "Sony DSLR-A330", "2009:11:13 13:33:25", nullptr, 1, nullptr},
      {"sony-zv-e10-truncated-orient6.arw", nullptr, nullptr, nullptr, 1, unsupported},
      {"apple-iphone-12-pro-truncated-orient6.dng", "Apple iPhone13,3 back camera", "2020:12:29 14:24:45", "700", 6,
       nullptr},
      {"blackmagic-pocket-cinema-4k-nomake.dng", "Blackmagic Pocket Cinema Camera 4K", nullptr, nullptr, 1, nullptr},
      {"canon-eos-350d-stripped.dng", "Canon EOS 350D", "2005:08:03 18:59:18", nullptr, 1, nullptr},
      {"canon-eos-6d-reduced.dng", "Canon EOS 6D", "2019:06:06 07:29:51", "00", 1, nullptr},
      {"canon-powershot-sd450-truncated.dng", "Canon PowerShot SD450", "2009:03:30 19:25:18", nullptr, 1, nullptr},
      {"leica-m10-truncated-orient6.dng", nullptr, nullptr, nullptr, 1, "no decoder: Input/output error"},
      {"fujifilm-finepix-s5pro-stripped.raf", "Fujifilm S5Pro", "2007:05:22 13:58:30", nullptr, 1, nullptr},
      {"panasonic-dmc-lx3-stripped.rw2", "Panasonic DMC-LX3", "2008:08:06 15:21:56", nullptr, 1, nullptr},
      {"pentax-k-3-ii-truncated.pef", "Pentax K-3 II", "2021:02:05 10:56:53", nullptr, 1, nullptr},
  };
  // The true or false of extension_in adds 1 or 0, so files with other extensions in the folder do
  // not count.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(k_raw_fixtures)) {
    files += extension_in(entry.path(), k_raw_extensions);
  }
  // A new fixture needs a row here and in the preview table. This does not end the test, so the
  // rows are still checked after a wrong count.
  EXPECT_EQ(files, std::size(cases)) << "a fixture without an expectation";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Failure to decode is not returned separately: the entry comes back either way and carries
    // the text in its error field.
    const CatalogEntry e = read_photo_metadata(k_raw_fixtures / c.file);
    EXPECT_TRUE(e.is_raw);
    // Expected for files that open as well as for refused ones: the entry of a RAW file carries no
    // pixel size.
    EXPECT_FALSE(e.pixel_size.has_value());
    EXPECT_EQ(e.orientation, c.orientation);
    if (c.error) {
      EXPECT_EQ(e.error, std::optional<std::string>(c.error));
      EXPECT_TRUE(e.camera.empty());
      EXPECT_FALSE(e.capture_time.has_value());
      continue;
    }
    // The streamed *e.error is evaluated only when the expectation fails, that is when an error
    // exists, so an empty optional is not dereferenced.
    EXPECT_FALSE(e.error.has_value()) << *e.error;
    EXPECT_EQ(e.camera, c.camera);
    // The wanted time is made from the table's text by the catalogue's parser, so this checks
    // which text was read from the file. The number that a text yields is checked against a
    // literal in the first GeneratedDng test.
    const auto want =
        c.date
            ? parse_exif_datetime(c.date, c.sub_seconds ? std::optional<std::string_view>(c.sub_seconds) : std::nullopt)
            : std::nullopt;
    EXPECT_EQ(e.capture_time, want);
  }
}

TEST(RawFixtures, GivePreviewsFromWhatTheyEmbed) {
  struct Case {
    const char* file;
    // Sizes of the finished picture, after turning and scaling. The EOS R file has orientation 6,
    // so its 160 x 120 thumbnail is expected as 120 x 160.
    Size thumb, display;  // zero: the error is expected instead
    const char* error;
  };
  // Differs from a refusal: LibRaw accepted the file, but no embedded image in it could be used.
  const char* none = "no embedded preview";
  const char* unsupported = "no decoder: Unsupported file format or not RAW file";
  const Case cases[] = {
      // The images that lie past the end of a file are left out; the intact ones serve.
      {"canon-eos-r6-pruned.cr3", {256, 171}, {1600, 1067}, nullptr},  // thumbnail and preview kept
      {"canon-eos-r6-truncated.cr3", {256, 171}, {1600, 1067}, nullptr},
      {"canon-eos-r-truncated-orient6.cr3", {120, 160}, {120, 160}, nullptr},  // only the thumbnail, upright
      {"pentax-k-3-ii-truncated.pef", {256, 171}, {720, 480}, nullptr},        // the full-size JPEG is cut off
      {"sony-dslr-a330-truncated.arw", {160, 120}, {160, 120}, nullptr},       // never enlarged
      {"canon-eos-6d-reduced.dng", {256, 171}, {1024, 683}, nullptr},
      {"nikon-d1-truncated.nef", {160, 120}, {160, 120}, nullptr},  // an RGB bitmap
      {"nikon-coolscan-iv-ed-scanner.nef", {256, 174}, {320, 218}, nullptr},
      {"canon-powershot-sd450-truncated.dng", {128, 96}, {128, 96}, nullptr},
      {"fujifilm-finepix-s5pro-stripped.raf", {160, 120}, {160, 120}, nullptr},
      {"panasonic-dmc-lx3-stripped.rw2", {8, 8}, {8, 8}, nullptr},
      {"canon-eos-350d-stripped.dng", {8, 8}, {8, 8}, nullptr},  // two listed images without data; an 8 x 8 bitmap
      {"blackmagic-pocket-cinema-4k-nomake.dng", {}, {}, none},
      {"nikon-d70-stripped.nef", {}, {}, none},  // a listed image without data
      {"canon-eos-m50-stripped.cr3", {}, {}, none},
      {"apple-iphone-12-pro-truncated-orient6.dng", {}, {}, none},  // its preview lies past the end
      {"nikon-d70s-jpeg-misnamed.nef", {}, {}, unsupported},
      {"canon-eos-350d-stripped.cr2", {}, {}, unsupported},
      {"canon-powershot-s90-truncated.cr2", {}, {}, unsupported},
      {"sony-zv-e10-truncated-orient6.arw", {}, {}, unsupported},
      {"leica-m10-truncated-orient6.dng", {}, {}, "no decoder: Input/output error"},
  };
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(k_raw_fixtures)) {
    files += extension_in(entry.path(), k_raw_extensions);
  }
  EXPECT_EQ(files, std::size(cases)) << "a fixture without an expectation";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const CatalogEntry e = read_photo_metadata(k_raw_fixtures / c.file);
    // Both sizes are made from the same entry, so an expected error must come out the same for the
    // thumbnail and the display preview.
    for (const auto& [spec, size] : {std::pair{k_thumb_spec, c.thumb}, std::pair{k_display_spec, c.display}}) {
      SCOPED_TRACE(spec.long_edge);
      auto preview = render_preview(e, spec);
      if (c.error) {
        EXPECT_EQ(preview.error(), c.error);
        continue;
      }
      // Guards the dereferences below. A failure here ends the whole test, so later rows then go
      // unchecked.
      ASSERT_TRUE(preview.ok()) << preview.error();
      EXPECT_EQ(preview->pixels->width, size.width);
      EXPECT_EQ(preview->pixels->height, size.height);
    }
  }
}

// Two failures count as equal when their texts match. The function returns void because ASSERT_EQ
// leaves by a plain return; that ends this call only, and the caller goes on with its next
// comparison.
void expect_same_preview(const Result<PreviewImage>& a, const Result<PreviewImage>& b) {
  // Once this holds, testing a alone settles both, so dereferencing b further down is valid.
  ASSERT_EQ(a.ok(), b.ok()) << a.error() << b.error();
  if (!a) {
    EXPECT_EQ(a.error(), b.error());
    return;
  }
  // Equal output sizes do not prove that the same embedded image was used, since two of them can
  // scale to the same size. The source size tells them apart.
  EXPECT_EQ(a->source_width, b->source_width);
  EXPECT_EQ(a->source_height, b->source_height);
  EXPECT_EQ(a->pixels->width, b->pixels->width);
  EXPECT_EQ(a->pixels->height, b->pixels->height);
  // EXPECT_TRUE on the comparison keeps the pixel values out of the failure text.
  EXPECT_TRUE(a->pixels->pixels == b->pixels->pixels) << "the pixels differ";
}

// The catalogue keeps where a RAW file's images lie; a preview made from that is the preview the file
// alone gives, pixel for pixel.
TEST(RawFixtures, PreviewsFromTheKeptLayoutAreThoseOfTheFileAlone) {
  size_t kept = 0;
  for (const auto& file : std::filesystem::directory_iterator(k_raw_fixtures)) {
    if (!extension_in(file.path(), k_raw_extensions)) continue;
    SCOPED_TRACE(file.path().filename().string());
    const CatalogEntry catalogued = read_photo_metadata(file.path());
    // A file whose images are all unusable still counts: the four "no embedded preview" rows open,
    // and so are among the 16.
    kept += catalogued.raw_layout != nullptr;
    CatalogEntry alone = catalogued;
    // Releases this copy's pointer only; the layout lives on in catalogued. Without a layout,
    // render_preview has to parse the file.
    alone.raw_layout.reset();
    // The 0 has no effect on the Full preview, which comes out unscaled whatever long edge is
    // given.
    for (const PreviewSpec& spec : {k_thumb_spec, k_display_spec, PreviewSpec{PreviewKind::Full, 0}}) {
      SCOPED_TRACE(spec.long_edge);
      expect_same_preview(render_preview(catalogued, spec), render_preview(alone, spec));
    }
  }
  // 21 fixtures less the 5 that are refused. Adding a fixture that opens means raising this
  // number.
  EXPECT_EQ(kept, 16u);  // every file that opens
}

// Encoding a 3000 x 2000 photo is done once for the suite, and the tests share the result through
// static pointers. Treat both as read-only: a change made by one test would reach those that run
// after it.
class GeneratedDng : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The last argument is 7 here and 9 in the test that rewrites a file, where the sizes differ
    // as well.
    photo_ = new Image(fixtures::synthetic_photo(3000, 2000, 7));
    auto images = fixtures::encode_dng_images(*photo_);
    ASSERT_TRUE(images.ok());
    images_ = new fixtures::DngImages(std::move(*images));
  }
  // Also valid when encoding failed in the set-up, since images_ is then still null and deleting
  // null does nothing.
  static void TearDownTestSuite() {
    delete photo_;
    delete images_;
  }

  // Writes the file and catalogues it at once, so the entry's layout records the size and time of
  // just this version. Reusing a name within a test overwrites the earlier file, which the
  // changed-file test relies on. EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a
  // function that returns a value.
  CatalogEntry write(const std::string& name, const fixtures::DngImages& images, fixtures::CameraMetadata m = {}) {
    const auto path = folder_.path() / name;
    EXPECT_TRUE(fixtures::write_file(path, fixtures::build_dng(images, m)).ok());
    return read_photo_metadata(path);
  }

  static Image* photo_;
  static fixtures::DngImages* images_;
  // Not static: GoogleTest builds a new fixture object for each test, so each has its own
  // TestFolder.
  TestFolder folder_;
};

Image* GeneratedDng::photo_ = nullptr;
fixtures::DngImages* GeneratedDng::images_ = nullptr;

TEST_F(GeneratedDng, OpensInBothLibrariesWithTheChosenMetadata) {
  fixtures::CameraMetadata m;
  m.make = "SONY";
  m.model = "ILCE-7M4";
  m.orientation = 6;
  m.date_time_original = "2024:03:05 14:07:09";
  m.sub_sec_time_original = "583";
  const CatalogEntry e = write("a.dng", *images_, m);
  EXPECT_FALSE(e.error.has_value());
  // "SONY" was written; the entry shows the cleaned make, a space and the model.
  EXPECT_EQ(e.camera, "Sony ILCE-7M4");
  EXPECT_EQ(e.orientation, 6);
  // The stated time counted in seconds since 1970 as if it were UTC: midnight of 5 March 2024 is
  // 1709596800, 14:07:09 adds 50829, and the sub-second text "583" adds 0.583.
  EXPECT_DOUBLE_EQ(*e.capture_time, 1709647629.583);

  // Goes past the catalogue to see the three getters themselves: with three listed images the
  // smallest, the middle and the largest must come back in that order.
  auto file = RawFile::open(e.path);
  ASSERT_TRUE(file.ok()) << file.error();
  auto thumb = (*file)->embedded_thumbnail();
  auto preview = (*file)->embedded_preview();
  auto full = (*file)->embedded_full();
  ASSERT_TRUE(thumb && preview && full);
  EXPECT_EQ(std::make_pair(thumb->width, thumb->height), std::make_pair(160u, 120u));
  EXPECT_EQ(std::make_pair(preview->width, preview->height), std::make_pair(1620u, 1080u));
  EXPECT_EQ(std::make_pair(full->width, full->height), std::make_pair(3000u, 2000u));
}

TEST_F(GeneratedDng, TriesTheGettersInOrderAndStopsAtABigEnoughImage) {
  const CatalogEntry e = write("b.dng", *images_);
  struct Case {
    PreviewSpec spec;
    // The finished size, then the size of the embedded image it was made from, which shows where
    // the search stopped.
    uint32_t width, height, source_width, source_height;
  };
  // An image is big enough when its long edge reaches the one asked for. For 1600 the 1620 x 1080
  // preview will do, and 1080 * 1600 / 1620 = 1066.7 gives a height of 1067. For 2000 it falls
  // short, so the 3000 x 2000 image is used, and 2000 * 2000 / 3000 gives 1333.
  const Case cases[] = {
      {{PreviewKind::Thumb, 100}, 100, 75, 160, 120},  // the thumbnail suffices
      {k_thumb_spec, 256, 171, 1620, 1080},            // the preview
      {k_display_spec, 1600, 1067, 1620, 1080},
      {{PreviewKind::Display, 2000}, 2000, 1333, 3000, 2000},  // goes on to the full-size image
      {{PreviewKind::Full, 100}, 3000, 2000, 3000, 2000},      // the full-size image first, unscaled
      {{PreviewKind::Thumb, 5000}, 3000, 2000, 3000, 2000},    // nothing is big enough: the largest, as it is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.spec.long_edge));
    auto p = render_preview(e, c.spec);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->pixels->width, c.width);
    EXPECT_EQ(p->pixels->height, c.height);
    EXPECT_EQ(p->source_width, c.source_width);
    EXPECT_EQ(p->source_height, c.source_height);
  }
}

// Orientation 6 calls for a quarter turn clockwise, so width and height change places in the
// finished picture and also in the reported source size, here 1080 x 1620 for a stored 1620 x
// 1080.
TEST_F(GeneratedDng, TurnsRawPreviewsUpright) {
  fixtures::CameraMetadata m;
  m.orientation = 6;
  const CatalogEntry e = write("c.dng", *images_, m);
  auto p = render_preview(e, k_display_spec);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p->pixels->width, 1067u);
  EXPECT_EQ(p->pixels->height, 1600u);
  EXPECT_EQ(p->source_width, 1080u);
  EXPECT_EQ(p->source_height, 1620u);
  // The photo's top-left corner (bright in the synthetic picture's sky) is now at the top right.
  auto upright = render_preview(write("d.dng", *images_), k_display_spec);
  ASSERT_TRUE(upright.ok());
  const uint8_t* corner = upright->pixels->row(0);
  // The last pixel of the first row: three bytes a pixel, so index 1066 starts at byte 3198.
  const uint8_t* turned = p->pixels->row(0) + 3 * (1067 - 1);
  // Compares channel by channel and allows a difference of 12, as the turned and the upright
  // picture need not match exactly after scaling.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(corner[k], turned[k], 12);
}

TEST_F(GeneratedDng, PassesOverImagesThatDoNotDecode) {
  fixtures::DngImages broken = *images_;
  broken.thumbnail.resize(broken.thumbnail.size() / 2);  // the header reads, the data ends early
  // The intact 160 x 120 thumbnail would satisfy a long edge of 100, so a source width of 1620
  // shows that the broken one was tried and passed over.
  auto p = render_preview(write("e.dng", broken), {PreviewKind::Thumb, 100});
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->source_width, 1620u);  // from the preview
  EXPECT_EQ(p->pixels->width, 100u);

  // With a small preview, Display 1600 goes on to the full-size image.
  fixtures::DngSizes sizes;
  // A long edge of 1024 is short of 1600, which forces the step to the larger image.
  sizes.preview = {1024, 683};
  auto small = fixtures::encode_dng_images(*photo_, sizes);
  ASSERT_TRUE(small.ok());
  auto d = render_preview(write("f.dng", *small), k_display_spec);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d->source_width, 3000u);
  EXPECT_EQ(d->pixels->width, 1600u);
  EXPECT_EQ(d->pixels->height, 1067u);

  // Without the preview and the full-size image, the thumbnail is the only image: it is the preview now.
  fixtures::DngImages only_thumbnail;
  only_thumbnail.thumbnail = images_->thumbnail;
  auto t = render_preview(write("g.dng", only_thumbnail), k_display_spec);
  ASSERT_TRUE(t.ok());
  // Display asks for 1600, but a smaller picture is not enlarged.
  EXPECT_EQ(t->pixels->width, 160u);

  // A DNG without embedded images still opens, so the error is about previews and not about the
  // decoder.
  fixtures::DngImages none;
  EXPECT_EQ(render_preview(write("h.dng", none), k_thumb_spec).error(), "no embedded preview");
}

TEST_F(GeneratedDng, PreviewsFromTheKeptLayoutAreThoseOfTheFileAlone) {
  fixtures::CameraMetadata m;
  // RawLayout has no field for the orientation, so a turned file shows whether the path through
  // the kept layout turns the picture as well.
  m.orientation = 6;
  const CatalogEntry catalogued = write("k.dng", *images_, m);
  ASSERT_NE(catalogued.raw_layout, nullptr);
  EXPECT_EQ(catalogued.raw_layout->images.size(), 3u);
  CatalogEntry alone = catalogued;
  alone.raw_layout.reset();
  // These sizes reach the thumbnail, the preview and the full-size image in turn, so reading by
  // kept offset is compared for all three.
  for (const PreviewSpec& spec : {PreviewSpec{PreviewKind::Thumb, 100}, k_thumb_spec, k_display_spec,
                                  PreviewSpec{PreviewKind::Display, 2000}, PreviewSpec{PreviewKind::Full, 0}}) {
    SCOPED_TRACE(spec.long_edge);
    expect_same_preview(render_preview(catalogued, spec), render_preview(alone, spec));
  }
}

TEST_F(GeneratedDng, AFileChangedSinceOpeningIsReadAfresh) {
  // Catalogued upright with a 1620 x 1080 preview; then rewritten turned and with a smaller preview.
  const CatalogEntry catalogued = write("r.dng", *images_);
  fixtures::DngSizes sizes;
  sizes.preview = {1024, 683};
  auto other = fixtures::encode_dng_images(fixtures::synthetic_photo(1200, 800, 9), sizes);
  ASSERT_TRUE(other.ok());
  fixtures::CameraMetadata turned;
  turned.orientation = 6;
  // The same name overwrites the file, while catalogued still holds the layout and the upright
  // orientation of the first version.
  const CatalogEntry rewritten = write("r.dng", *other, turned);
  // The old entry must not be trusted for offsets or for orientation: the result has to show the
  // new preview's size, already turned.
  auto p = render_preview(catalogued, k_thumb_spec);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->source_width, 683u);  // the new preview, turned upright
  EXPECT_EQ(p->source_height, 1024u);
  expect_same_preview(p, render_preview(rewritten, k_thumb_spec));

  // The same size but a new modification time: the kept layout no longer serves.
  const auto kept = rewritten.raw_layout;
  ASSERT_NE(kept, nullptr);
  // Checked before the time is altered, so that the nulls below are due to the change and not to a
  // layout that never served.
  EXPECT_NE(RawFile::open_unchanged(rewritten.path, kept), nullptr);
  const auto when = std::filesystem::last_write_time(rewritten.path);
  // Setting the time directly leaves content and size as they were, so the modification time alone
  // makes the layout stale.
  std::filesystem::last_write_time(rewritten.path, when + std::chrono::seconds(1));
  EXPECT_EQ(RawFile::open_unchanged(rewritten.path, kept), nullptr);
  std::filesystem::remove(rewritten.path);
  EXPECT_EQ(RawFile::open_unchanged(rewritten.path, kept), nullptr);
  // With the file gone the kept layout gives nothing, and the ordinary open then reports the
  // system's text under its "open: " stage.
  EXPECT_EQ(render_preview(rewritten, k_thumb_spec).error(), "open: No such file or directory");
}

TEST_F(GeneratedDng, AnImageCutOffByTheFilesEndIsLeftOut) {
  // The full-size image's length now reaches 10 MB past the end of the file, as in a file cut short.
  std::vector<uint8_t> bytes = fixtures::build_dng(*images_, {});
  const auto full = static_cast<uint32_t>(images_->full.size());
  // The 12-byte directory entry to look for, in little-endian order. Its last four bytes are the
  // image's length, lowest byte first: a length of 0x00012345 would be 45 23 01 00. Including the
  // length keeps the search from stopping at the entry of an image with another length.
  const uint8_t entry[] = {0x17,
                           0x01,
                           4,
                           0,
                           1,
                           0,
                           0,
                           0,
                           static_cast<uint8_t>(full),
                           static_cast<uint8_t>(full >> 8),
                           static_cast<uint8_t>(full >> 16),
                           static_cast<uint8_t>(full >> 24)};
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(entry), std::end(entry));
  // Has to stop the test, because the loop below writes through this iterator.
  ASSERT_NE(at, bytes.end()) << "the full-size image's StripByteCounts";
  const uint32_t declared = full + 10'000'000;
  // Replaces the four length bytes at 8 to 11 and nothing else. The file keeps its size and its
  // offsets, so only the declared length reaches past the end.
  for (int k = 0; k < 4; ++k) at[8 + k] = static_cast<uint8_t>(declared >> (8 * k));
  const auto path = folder_.path() / "cut.dng";
  ASSERT_TRUE(fixtures::write_file(path, bytes).ok());
  const CatalogEntry e = read_photo_metadata(path);
  ASSERT_NE(e.raw_layout, nullptr);
  // The layout lists the smallest first, so without the full-size image index 1 is the preview.
  ASSERT_EQ(e.raw_layout->images.size(), 2u);
  EXPECT_EQ(e.raw_layout->images[1].width, 1620u);

  auto file = RawFile::open(path);
  ASSERT_TRUE(file.ok()) << file.error();
  auto thumb = (*file)->embedded_thumbnail();
  auto preview = (*file)->embedded_preview();
  ASSERT_TRUE(thumb && preview);
  EXPECT_EQ(thumb->width, 160u);
  EXPECT_EQ(preview->width, 1620u);
  // With two listed images the larger counts as the preview, and there is no full-size image to
  // give.
  EXPECT_FALSE((*file)->embedded_full().has_value());
  auto display = render_preview(e, {PreviewKind::Display, 2000});
  ASSERT_TRUE(display.ok()) << display.error();
  EXPECT_EQ(display->source_width, 1620u);  // the largest intact image, as it is
}

// Covers the forms in which an image may be handed over: a bare JPEG, one wrapped in a TIFF, and
// content that must yield nothing.
TEST(EmbeddedImages, UnwrapsTiffsAndRefusesOtherContent) {
  const Image colour = fixtures::synthetic_photo(40, 30, 3);
  auto jpeg = encode_jpeg(colour, 90);
  ASSERT_TRUE(jpeg.ok());
  const auto plain = read_embedded_image(*jpeg);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->width, 40u);
  // The encoded bytes must come back unchanged, not decoded and encoded again.
  EXPECT_EQ(plain->jpeg, *jpeg);

  // A DNG is itself a TIFF whose first directory holds the thumbnail as one JPEG strip.
  fixtures::DngImages images;
  images.thumbnail = *jpeg;
  const auto dng = fixtures::build_dng(images, {});
  const auto wrapped = read_embedded_image(dng);
  ASSERT_TRUE(wrapped.has_value());
  // Only the strip's content is returned, without the TIFF around it.
  EXPECT_EQ(wrapped->jpeg, *jpeg);

  // Cut inside the strip: nothing.
  std::vector<uint8_t> cut(dng.begin(), dng.end() - 100);
  EXPECT_FALSE(read_embedded_image(cut).has_value());
  // Begins like a little-endian TIFF, but its directory offset lies far beyond the 11 bytes there
  // are.
  const std::vector<uint8_t> junk = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};
  EXPECT_FALSE(read_embedded_image(junk).has_value());
  // An empty span has no first bytes to tell the format from and must give nothing.
  EXPECT_FALSE(read_embedded_image(std::vector<uint8_t>{}).has_value());
  EXPECT_FALSE(read_embedded_image(std::vector<uint8_t>{'G', 'I', 'F', '8'}).has_value());
}

}  // namespace
}  // namespace pictrail::engine
