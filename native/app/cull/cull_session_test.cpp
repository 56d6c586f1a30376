/*
 * Checks the open folder from its records up to whole openings. The record tests need no files:
 * they build catalogue entries or photos by hand and pass them through photo_list and
 * photo_list_json. The folder tests write small shoots to disk, open them through the fixture or
 * open_folder, and look at the answer, the preview URLs and the session held in CullState. Since
 * preview_generation is shared by the whole process, URLs are compared with the count read at the
 * start of a test. The last test watches threads and resident memory while folders replace one
 * another quickly.
 */
#include "app/cull/cull_session.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "app/testing/cull_testing.h"
#include "base/testing/process_memory.h"

namespace pictrail::app {
namespace {

using shell::Json;
using testing::Answer;
using testing::CullCommandTest;
using testing::write_dng;
using testing::write_jpeg;

// Makes a catalogue entry without a file on disk. The camera and error keep their defaults, so a
// test that needs them sets them on the returned entry.
engine::CatalogEntry entry(const std::string& path, std::optional<engine::Size> size, uint16_t orientation) {
  engine::CatalogEntry e;
  e.path = path;
  e.pixel_size = size;
  e.orientation = orientation;
  return e;
}

// Each case goes through both photo_list and photo_list_json, so the division and the way the
// number is written are checked together. With 6000 x 4000 and orientation 6 the sides swap, and
// 4000 / 6000 is written with the digits of a 32-bit float, 0.6666667. Orientation 4 is outside
// the quarter turns 5 to 8 and keeps 1.5.
TEST(PhotoRecord, AspectIsWidthOverHeightAsShownInFloat) {
  struct Case {
    std::optional<engine::Size> size;
    uint16_t orientation;
    // Kept as text so that a number's exact digits and null can be compared the same way. A
    // missing size falls back to 1.5, but a size with zero height does divide: 0 / 0 is not a
    // number and 5 / 0 is infinite, and both must come out as null.
    const char* aspect;
  } cases[] = {
      {engine::Size{6000, 4000}, 1, "1.5"},
      {engine::Size{6000, 4000}, 6, "0.6666667"},
      {engine::Size{6000, 4000}, 8, "0.6666667"},
      {engine::Size{6000, 4000}, 5, "0.6666667"},
      {engine::Size{6000, 4000}, 4, "1.5"},
      {engine::Size{4000, 3000}, 1, "1.3333334"},
      {std::nullopt, 6, "1.5"},
      {engine::Size{0, 0}, 1, "null"},
      {engine::Size{5, 0}, 1, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.aspect) + " orientation " + std::to_string(c.orientation));
    auto photos = photo_list({entry("/p/a.dng", c.size, c.orientation)}, 1);
    EXPECT_EQ(Json::parse(photo_list_json(photos))[0]["aspect"].dump(), c.aspect);
  }
}

TEST(PhotoRecord, TenMembersInOrderWithUrlsIdsAndNames) {
  engine::CatalogEntry failed = entry("/shoot/B.CR3", std::nullopt, 1);
  failed.camera = "";
  failed.error = "no decoder: unsupported file format";
  engine::CatalogEntry good = entry("/shoot/a.jpg", engine::Size{4000, 3000}, 1);
  good.camera = "Canon EOS R5";
  // The bytes 0xff and 0xfe never occur in UTF-8, so this file name cannot be shown as text and
  // the record must carry "?" instead.
  engine::CatalogEntry unnamed = entry("/shoot/\xff\xfe.jpg", std::nullopt, 1);

  auto photos = photo_list({good, failed}, 12);
  ASSERT_EQ(photos.size(), 2u);
  // Comparing the whole text fixes the order of the members as well as their values, which a
  // comparison of parsed objects might let slip.
  EXPECT_EQ(photo_list_json(photos),
            R"([{"id":"0","name":"a.jpg","thumbUrl":"preview://localhost/0?s=t&v=12",)"
            R"("displayUrl":"preview://localhost/0?s=d&v=12","aspect":1.3333334,"flag":null,"group":null,)"
            R"("quality":0.0,"camera":"Canon EOS R5","error":null},)"
            R"({"id":"1","name":"B.CR3","thumbUrl":"preview://localhost/1?s=t&v=12",)"
            R"("displayUrl":"preview://localhost/1?s=d&v=12","aspect":1.5,"flag":null,"group":null,)"
            R"("quality":0.0,"camera":"","error":"no decoder: unsupported file format"}])");
  // An empty list must still be a complete array; the comma is written only once something follows
  // the opening bracket.
  EXPECT_EQ(photo_list_json({}), "[]");
  photos = photo_list({good, failed, unnamed}, 12);
  EXPECT_EQ(photos[2].name, "?");
  EXPECT_EQ(photos[2].id, "2");
}

// The list is written as text by hand; its strings and numbers must read as the JSON writer writes them.
TEST(PhotoRecord, WritesEveryStringAndNumberAsTheJsonWriterDoes) {
  // These reach both branches of append_json. "plain.jpg" is copied between quotes as it is, while
  // a quote, a backslash, control characters, 0x7f and bytes above ASCII each send the whole
  // string through the JSON writer.
  const std::string texts[] = {"",
                               "plain.jpg",
                               "say \"cheese\".jpg",
                               "back\\slash",
                               "tab\there",
                               "line\nbreak",
                               "\x01\x1f\x7f",
                               "caf\xc3\xa9 \xe6\x97\xa5",
                               "bad \xff\xfe utf-8"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    Photo photo;
    photo.id = text;
    photo.name = text;
    photo.thumb_url = text;
    photo.display_url = text;
    photo.aspect = 0.6666667f;
    photo.flag = text;
    // The largest 64-bit value, 2^64 - 1. It would change if the group were ever carried as a
    // signed integer or a double.
    photo.group = 18446744073709551615u;
    photo.quality = 0.1;
    photo.camera = text;
    photo.error = text;
    const Json string = text;
    // The aspect is given here as the double 0.6666667 while the photo holds a 32-bit float. The
    // texts agree only if the float is written with its own shortest digits and not widened to a
    // double first.
    const Json expected = Json::array({Json{{"id", string},
                                            {"name", string},
                                            {"thumbUrl", string},
                                            {"displayUrl", string},
                                            {"aspect", 0.6666667},
                                            {"flag", string},
                                            {"group", 18446744073709551615u},
                                            {"quality", 0.1},
                                            {"camera", string},
                                            {"error", string}}});
    // The expected text comes from the writer itself, so the handling of invalid UTF-8 is compared
    // with it and not spelled out here.
    EXPECT_EQ(photo_list_json({photo}), shell::json_text(expected));
  }
}

class CullOpenFolderTest : public CullCommandTest {};

TEST_F(CullOpenFolderTest, PathsThatAreNoFolderFailWithThePathAsGiven) {
  write_jpeg(dir / "a.jpg", 64, 48);
  const std::string file = (dir / "a.jpg").string();
  const std::string missing = (dir / "nowhere").string() + "/";
  // The path is neither trimmed nor normalised. With two spaces in front, an absolute path becomes
  // a relative one that does not exist, and the trailing slash of the missing folder must appear
  // in the message.
  for (const std::string& path : {file, missing, std::string(""), std::string("  ") + dir.path().string()}) {
    SCOPED_TRACE(path);
    Answer answer = open(path);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "not a folder: " + path);
  }
  auto others = folder("others");
  // Neither entry counts as a photo: one has JPEG content under another extension, the other a
  // JPEG name on a directory. The folder exists, so the second error message is expected and not
  // the first.
  testing::write_flat_jpeg(others / "x.png", 8, 8, 0);
  std::filesystem::create_directory(others / "sub.jpg");
  Answer answer = open(others);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "no photos (RAW or JPEG) in that folder");
  EXPECT_FALSE(open(folder("empty")).ok);
}

TEST_F(CullOpenFolderTest, ListsThePhotosWithTheirUrlsOfEachOpening) {
  auto shoot = folder("shoot");
  write_dng(shoot / "b.dng", 100);
  write_dng(shoot / "a.dng", 100, 6);
  write_dng(shoot / "d.dng", 50);
  write_jpeg(shoot / "c.jpg", 300, 200);
  testing::write_flat_jpeg(shoot / "notes.txt", 8, 8, 0);

  // Earlier tests in the same process may have opened folders already, so the expected generations
  // are counted from here.
  const uint64_t before = preview_generation.load();
  Answer first = open(shoot);
  ASSERT_TRUE(first.ok) << first.error;
  ASSERT_TRUE(first.value.is_array());
  // Earliest capture time first: d.dng at 50 precedes the two at 100, which are ordered by name,
  // and the JPEG without a time comes last. notes.txt is left out despite its JPEG content.
  const char* names[] = {"d.dng", "a.dng", "b.dng", "c.jpg"};
  ASSERT_EQ(first.value.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Json& photo = first.value[i];
    std::vector<std::string> members;
    for (auto it = photo.begin(); it != photo.end(); ++it) members.push_back(it.key());
    EXPECT_EQ(members, (std::vector<std::string>{"id", "name", "thumbUrl", "displayUrl", "aspect", "flag", "group",
                                                 "quality", "camera", "error"}));
    EXPECT_EQ(photo["id"], std::to_string(i));
    EXPECT_EQ(photo["name"], names[i]);
    const std::string v = std::to_string(before + 1);
    EXPECT_EQ(photo["thumbUrl"], "preview://localhost/" + std::to_string(i) + "?s=t&v=" + v);
    EXPECT_EQ(photo["displayUrl"], "preview://localhost/" + std::to_string(i) + "?s=d&v=" + v);
    EXPECT_EQ(photo["aspect"], 1.5);  // the catalogue reads no pixel size
    EXPECT_TRUE(photo["flag"].is_null());
    EXPECT_TRUE(photo["group"].is_null());
    EXPECT_EQ(photo["quality"].dump(), "0.0");
    EXPECT_EQ(photo["camera"].get<std::string>().empty(), i == 3);  // JPEG files are not read
    EXPECT_TRUE(photo["error"].is_null());
  }

  // A failed opening leaves the open folder, its URLs and the generation as they were.
  EXPECT_FALSE(open(folder("empty")).ok);
  EXPECT_FALSE(open(dir / "missing").ok);
  EXPECT_EQ(preview_generation.load(), before + 1);
  // Index 3 exists only in the four-photo folder, so a 200 shows that the failed openings did not
  // replace the session.
  EXPECT_EQ(request("/3").status, 200);

  auto other = folder("other");
  write_jpeg(other / "only.jpg", 300, 200);
  Answer second = open(other);
  ASSERT_TRUE(second.ok) << second.error;
  ASSERT_EQ(second.value.size(), 1u);
  // The count is before + 2 because only the two successful openings took a generation.
  EXPECT_EQ(second.value[0]["thumbUrl"], "preview://localhost/0?s=t&v=" + std::to_string(before + 2));
  EXPECT_EQ(request("/3").status, 404);  // URLs are answered from the folder open now
  EXPECT_EQ(request("/0").status, 200);
}

TEST_F(CullOpenFolderTest, AMetadataFailureKeepsThePhotoWithItsError) {
  auto shoot = folder("shoot");
  write_dng(shoot / "a.dng", 0);
  testing::write_flat_jpeg(shoot / "broken.nef", 8, 8, 0);  // a JPEG under a RAW name: no decoder takes it
  Answer answer = open(shoot);
  ASSERT_TRUE(answer.ok) << answer.error;
  ASSERT_EQ(answer.value.size(), 2u);
  EXPECT_EQ(answer.value[1]["name"], "broken.nef");
  ASSERT_TRUE(answer.value[1]["error"].is_string());
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the decoder's own wording open.
  EXPECT_EQ(answer.value[1]["error"].get<std::string>().rfind("no decoder: ", 0), 0u);
}

TEST_F(CullOpenFolderTest, FocusAnswersNullWithOrWithoutAFolder) {
  Answer before = call("cull_focus", Json::parse(R"({"index":3})"));
  ASSERT_TRUE(before.ok) << before.error;
  EXPECT_TRUE(before.value.is_null());
  {
    std::lock_guard lock(app.cull_state.mutex);
    EXPECT_FALSE(app.cull_state.session);  // nothing was opened
  }

  // The argument is checked before the session is touched, so these fail the same way with no
  // folder open. The message has to name the argument at fault.
  for (const char* bad : {R"({"index":-1})", R"({"index":1.5})", R"({"index":"1"})", R"({"index":null})", "{}"}) {
    SCOPED_TRACE(bad);
    Answer answer = call("cull_focus", Json::parse(bad));
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.error.find("index"), std::string::npos);
  }

  auto shoot = folder("shoot");
  write_jpeg(shoot / "a.jpg", 300, 200);
  write_jpeg(shoot / "b.jpg", 300, 200, 2);
  ASSERT_TRUE(open(shoot).ok);
  // Each focus moves the window, and the last one, back inside the list, holds both photos.
  for (const char* index : {"1", "500", "18446744073709551615", "1"}) {
    // The index is pasted into the JSON as text, which lets the largest 64-bit value reach the
    // command unchanged.
    Answer answer = call("cull_focus", Json::parse(std::string(R"({"index":)") + index + "}"));
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_TRUE(answer.value.is_null());
  }
  // Only the pointer is copied under the lock. Waiting happens after its release, and the copy
  // keeps the session alive meanwhile.
  std::shared_ptr<CullSession> session;
  {
    std::lock_guard lock(app.cull_state.mutex);
    session = app.cull_state.session;
  }
  session->wait_until_opened();
  // Both photos' display previews and thumbnails are cached; nothing outside the list was asked for.
  EXPECT_EQ(session->cache.entry_count(), 4u);
}

// Threads of this process whose name begins with `prefix`, and all of them.
size_t threads_named(const std::string& prefix) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string name;
    // A thread may end between the listing and this read. Its name then stays empty and is counted
    // only for the empty prefix.
    std::getline(std::ifstream(task.path() / "comm"), name);
    // Adds one when the name starts with the prefix; the empty prefix matches every thread. Linux
    // keeps at most 15 characters of a thread name, which "async-blocking-" fills exactly, so a
    // longer prefix would never match.
    n += name.rfind(prefix, 0) == 0;
  }
  return n;
}

TEST_F(CullOpenFolderTest, TheFolderOpenBeforeIsHandedOnToBeFreedAndNoOtherSession) {
  auto first = folder("first");
  auto second = folder("second");
  write_jpeg(first / "a.jpg", 64, 48, 1);
  write_jpeg(second / "b.jpg", 64, 48, 2);
  std::vector<std::shared_ptr<CullSession>> retired;
  const auto keep = [&retired](std::shared_ptr<CullSession> previous) { retired.push_back(std::move(previous)); };

  ASSERT_TRUE(open_folder(app.cull_state, first.string(), keep).ok());
  EXPECT_TRUE(retired.empty());  // nothing was open
  // Holding the first session here keeps its address from being reused, so the pointer comparisons
  // below really tell the two sessions apart.
  const std::shared_ptr<CullSession> opened = app.cull_state.session;
  ASSERT_TRUE(open_folder(app.cull_state, second.string(), keep).ok());
  ASSERT_EQ(retired.size(), 1u);
  EXPECT_EQ(retired[0], opened);
  EXPECT_NE(app.cull_state.session, opened);
  EXPECT_FALSE(open_folder(app.cull_state, (dir / "none").string(), keep).ok());
  EXPECT_EQ(retired.size(), 1u);  // a failed opening replaces nothing
}

TEST_F(CullOpenFolderTest, QuickOpeningsLeaveNothingOfTheFoldersTheyReplaced) {
  // Twenty folders of thirty photos of 2400 x 1600 (ten pictures, linked under different names).
  auto source = folder("source");
  for (int i = 0; i < 10; ++i) write_jpeg(source / ("p" + std::to_string(i) + ".jpg"), 2400, 1600, i + 1);
  std::vector<std::filesystem::path> shoots;
  // Folder 0 warms up the pools before the baseline is taken; folders 1 to 20 are the ones
  // measured.
  for (int f = 0; f < 21; ++f) {
    shoots.push_back(folder("shoot" + std::to_string(f)));
    for (int i = 0; i < 30; ++i) {
      // Hard links give thirty names per folder without writing the picture data again; i % 10
      // uses each picture three times.
      std::filesystem::create_hard_link(source / ("p" + std::to_string(i % 10) + ".jpg"),
                                        shoots.back() / ("IMG_" + std::to_string(1000 + i) + ".jpg"));
    }
  }
  // The first opening starts the pools that stay: the analysis pool and the prefetch pool. The preview pool
  // and the runtime's task and blocking pools grow with their work, up to a bound, and let their threads go
  // after ten seconds without it: they are counted apart.
  ASSERT_TRUE(open(shoots[0]).ok);
  const auto threads_that_stay = [] {
    return threads_named("") - threads_named("preview-") - threads_named("async-task-") -
           threads_named("async-blocking-");
  };
  const size_t threads_before = threads_that_stay();
  // The peak is reset after the warm-up, so the high-water mark read at the end covers the quick
  // openings and not the writing of the pictures.
  reset_peak();
  const long start_kib = status_kib("VmRSS");

  for (int f = 1; f <= 20; ++f) {
    // Nothing waits for renders between openings, so a folder can be replaced while its work is
    // still queued or running.
    ASSERT_TRUE(open(shoots[f]).ok);
    EXPECT_LE(threads_named("cull-prefetch-"), k_prefetch_threads);  // one pool, whatever was opened before
  }
  std::shared_ptr<CullSession> session;
  {
    std::lock_guard lock(app.cull_state.mutex);
    session = app.cull_state.session;
  }
  session->wait_until_opened();
  // At most the open folder's previews and the few renders that were under way: the replaced folders'
  // queued renders were dropped with them.
  EXPECT_LT(status_kib("VmHWM") - start_kib, 250 * 1024);
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of one thread.
  EXPECT_LE(threads_named("preview-"), std::max(1u, std::thread::hardware_concurrency()));
  while (threads_that_stay() > threads_before) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace
}  // namespace pictrail::app
