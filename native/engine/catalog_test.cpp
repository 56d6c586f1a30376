/*
 * Checks the catalogue's rules: which names count as photos, how EXIF dates become seconds, how
 * entries are ordered, and what a folder or a single file yields. The first three tests work on
 * literal values. The last two write files into a TestFolder, and none of those holds a real
 * picture, so the expected results rest on names, file types and failures to read.
 */
#include "engine/catalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "base/testing/test_folder.h"

namespace pictrail::engine {
namespace {

TEST(Catalog, ExtensionRules) {
  struct Case {
    const char* name;
    bool raw, jpeg;
  };
  const Case cases[] = {
      {"A.CR3", true, false},
      {"b.jpg", false, true},
      {"c.JPEG", false, true},
      {"x.Jpg", false, true},
      {"d.png", false, false},
      {".cr2", false, false},
      {"raw.cr2.bak", false, false},
      {"archive.tar.nef", true, false},  // the last dot counts
      {"..cr2", true, false},            // the first of two dots is not the only dot
      {"noext", false, false},
      {"trailing.", false, false},
      {".", false, false},
      {"..", false, false},
      {"k.nef", true, false},
      {"IMG_0001.dng", true, false},
      {"x.DnG", true, false},
      {"bad.\xff\xfe", false, false},   // not UTF-8
      {"x.\xc3\xa9jpg", false, false},  // a non-ASCII letter never matches
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is joined to a folder so that "." and ".." are tried as the last component of a
    // longer path. Only the name is judged, so /photos need not exist.
    const std::filesystem::path p = std::filesystem::path("/photos") / c.name;
    EXPECT_EQ(extension_in(p, k_raw_extensions), c.raw);
    EXPECT_EQ(extension_in(p, k_jpeg_extensions), c.jpeg);
  }
  // Full lower-casing maps the Kelvin sign to "k".
  const std::string_view with_k[] = {"nek"};
  // The list is made up because no supported extension contains a "k". The last three bytes are
  // U+212A in UTF-8; lower-casing ASCII letters alone would leave them as they are, and "nek"
  // would not match.
  EXPECT_TRUE(extension_in("/p/a.NE\xe2\x84\xaa", with_k));
}

TEST(Catalog, ParsesExifDatesAsTheCameraWroteThem) {
  struct Case {
    const char* date;  // nullptr: absent
    const char* sub;   // nullptr: absent
    std::optional<double> want;
  };
  // Sub-second digits are read as what follows "0.", so "25" adds 0.25 and "050" adds 0.05, while
  // text that is no number adds nothing and keeps the date. Out-of-range pieces carry over: March
  // 5 begins at 1709596800, and hour 25 adds 90000 seconds, giving 1709686800.
  const Case cases[] = {
      {"2024:03:05 14:07:09", "25", 1709647629.25},
      {"2024:03:05 14:07:09", "050", 1709647629.05},
      {"2024:03:05 14:07:09", "x1", 1709647629.0},
      {"2024:03:05 14:07:09", nullptr, 1709647629.0},
      {"2024:03:05 14:07:09", "  ", 1709647629.0},
      {"2024:03:05 14:07:09", " 5 ", 1709647629.5},
      {"2024:03:05 14:07:09", "5e1", 1709647634.0},  // "0.5e1": an exponent is accepted
      {"1970:01:01 00:00:00", nullptr, 0.0},
      {"  2024:03:05 14:07:09\n", nullptr, 1709647629.0},
      {"2024:03:05", nullptr, std::nullopt},
      {"2024:03:05 14:07", nullptr, std::nullopt},
      {"2024:03:05 14:07:09:99", nullptr, 1709647629.0},
      {"2024-03-05 14:07:09", nullptr, std::nullopt},
      {"2024:03:05  14:07:09", nullptr, std::nullopt},  // the hour would begin with a space
      {"2024:13:01 00:00:00", nullptr, 1735689600.0},   // month 13 is January 2025
      {"2024:03:00 00:00:00", nullptr, 1709164800.0},   // day 0 is February 29
      {"2024:03:05 25:00:00", nullptr, 1709686800.0},   // hour 25 is 01:00 next day
      {"+2024:03:05 14:07:09", nullptr, 1709647629.0},
      {"2024:+:05 14:07:09", nullptr, std::nullopt},
      {"2024::05 14:07:09", nullptr, std::nullopt},
      {"2024:03:05 14:07:9x", nullptr, std::nullopt},
      {"99999999999999999999:01:01 00:00:00", nullptr, std::nullopt},  // beyond 64 bits
      {"1969:12:31 23:59:59", nullptr, -1.0},
      {"0000:01:01 00:00:00", nullptr, -62167219200.0},
      {"-0001:12:31 00:00:00", nullptr, -62167305600.0},
      {nullptr, "25", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.date ? c.date : "(absent)") + " / " + (c.sub ? c.sub : "(absent)"));
    const auto got = parse_exif_datetime(c.date ? std::optional<std::string_view>(c.date) : std::nullopt,
                                         c.sub ? std::optional<std::string_view>(c.sub) : std::nullopt);
    // Presence is compared first because the value check below dereferences both sides. A mismatch
    // here ends the whole test, so later cases do not run.
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      // A fraction such as 0.05 has no exact binary form. The comparison allows 4 units in the
      // last place, about a microsecond for times of this size.
      EXPECT_DOUBLE_EQ(*got, *c.want);
    }
  }
  // Far outside any calendar the arithmetic wraps instead of failing.
  EXPECT_TRUE(parse_exif_datetime("9223372036854775807:12:31 23:59:59", std::nullopt).has_value());
}

// Sets the two fields that catalogue order depends on; the others keep their defaults.
CatalogEntry entry(const char* path, std::optional<double> time) {
  CatalogEntry e;
  e.path = path;
  e.capture_time = time;
  return e;
}

TEST(Catalog, OrdersByTimeThenByPath) {
  // The input is out of order on purpose. Time 50 comes before the two at 100, which tie and go by
  // path, a before b. Among the untimed, bytes decide: "B" and "I" precede "c", and IMG_10
  // precedes IMG_9 because "1" is less than "9".
  std::vector<CatalogEntry> photos = {entry("/f/c.jpg", std::nullopt),
                                      entry("/f/b.cr2", 100),
                                      entry("/f/d.nef", 50),
                                      entry("/f/a.cr2", 100),
                                      entry("/f/B.jpg", std::nullopt),
                                      entry("/f/IMG_9.CR3", std::nullopt),
                                      entry("/f/IMG_10.CR3", std::nullopt),
                                      entry("/f/nan.cr2", std::nan(""))};
  std::stable_sort(photos.begin(), photos.end(), photo_order);
  std::vector<std::string> names;
  for (const auto& p : photos) names.push_back(p.path.filename().string());
  // A time that does not compare falls back to the path among the timed photos.
  EXPECT_EQ(names, (std::vector<std::string>{"d.nef", "a.cr2", "b.cr2", "nan.cr2", "B.jpg", "IMG_10.CR3", "IMG_9.CR3",
                                             "c.jpg"}));
}

TEST(Catalog, ListsTheTopLevelPhotosOnly) {
  TestFolder folder;
  // The contents are plain text, so a file is listed or left out by its name alone. The last four
  // names cover an unsupported type, a lone leading dot, a RAW extension that is not the last one,
  // and mixed case.
  for (const char* name : {"A.CR3", "b.jpg", "c.JPEG", "d.png", "e.tif", ".cr2", "raw.cr2.bak", "x.Jpg"}) {
    folder.write(name, "not really a photo");
  }
  // A directory with a photo's name is not a regular file, so it must not be listed, and the file
  // inside it lies below the top level.
  std::filesystem::create_directory(folder.path() / "f.jpg");
  folder.write("f.jpg/inside.jpg", "deeper");
  // Links are followed: the first leads to a regular file and is listed under its own name, the
  // second leads nowhere and is left out.
  std::filesystem::create_symlink(folder.path() / "b.jpg", folder.path() / "link.jpg");
  std::filesystem::create_symlink(folder.path() / "missing.jpg", folder.path() / "dangling.jpg");

  const auto photos = list_photos(folder.path());
  std::vector<std::string> names;
  for (const auto& p : photos) names.push_back(p.path.filename().string());
  // The text file named .CR3 stays listed with its error, after the timed photos (there are none here).
  EXPECT_EQ(names, (std::vector<std::string>{"A.CR3", "b.jpg", "c.JPEG", "link.jpg", "x.Jpg"}));
  // Stops the test on a wrong count, since the checks below index into the list.
  ASSERT_EQ(photos.size(), 5u);
  EXPECT_TRUE(photos[0].is_raw);
  ASSERT_TRUE(photos[0].error.has_value());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the cause after it open.
  EXPECT_EQ(photos[0].error->rfind("no decoder: ", 0), 0u) << *photos[0].error;
  EXPECT_EQ(photos[0].path, folder.path() / "A.CR3");
  // The other four are JPEG by name. Their text contents cause no error because they are not
  // opened, and every metadata field keeps its default.
  for (size_t i = 1; i < photos.size(); ++i) {
    EXPECT_FALSE(photos[i].is_raw);
    EXPECT_FALSE(photos[i].error.has_value());
    EXPECT_FALSE(photos[i].capture_time.has_value());
    EXPECT_EQ(photos[i].orientation, 1);
    EXPECT_TRUE(photos[i].camera.empty());
  }
  EXPECT_TRUE(list_photos(folder.path() / "missing").empty());
  // A path that names a file instead of a folder cannot be listed either, and gives an empty list
  // like a missing one.
  EXPECT_TRUE(list_photos(folder.path() / "b.jpg").empty());
  TestFolder empty;
  EXPECT_TRUE(list_photos(empty.path()).empty());
}

TEST(Catalog, ReadsNothingFromJpegsAndReportsUnreadableRawFiles) {
  TestFolder folder;
  // An empty file can be opened, so the failure comes one stage later than for the missing file
  // below, and the prefix differs.
  folder.write("zero.nef", "");
  const auto zero = read_photo_metadata(folder.path() / "zero.nef");
  ASSERT_TRUE(zero.error.has_value());
  EXPECT_EQ(zero.error->rfind("no decoder: ", 0), 0u) << *zero.error;

  const auto gone = read_photo_metadata(folder.path() / "gone.arw");
  EXPECT_EQ(gone.error, "open: No such file or directory");
  // The extension alone decides this, so it holds even though the file could not be opened.
  EXPECT_TRUE(gone.is_raw);
  EXPECT_EQ(gone.orientation, 1);

  // A JPEG is not opened at all, so a missing one reads as a plain JPEG entry.
  const auto jpeg = read_photo_metadata(folder.path() / "gone.jpg");
  EXPECT_FALSE(jpeg.error.has_value());
  EXPECT_FALSE(jpeg.is_raw);
}

}  // namespace
}  // namespace pictrail::engine
