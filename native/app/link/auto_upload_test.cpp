#include "app/link/auto_upload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <thread>

#include "app/dispatch.h"
#include "app/testing/photo_bytes.h"
#include "app/testing/temp_dir.h"
#include "fake_gallery/fake_gallery.h"
#include "shell/fake_shell.h"

namespace pictrail::app {
namespace {

using fake::FakeGallery;
using fake::Fault;
using shell::Json;
using namespace std::chrono_literals;

// Short waits keep the tests quick; nothing below asserts on time. A file whose writer's close is never
// seen, or that is not a whole photo, is sent only after a minute, so it never happens by chance.
const AutoUploadTimings k_quick{
    .delay = 50ms, .stable_for = 300ms, .unclosed_stable_for = 60s, .incomplete_stable_for = 60s};

class AutoUploadTest : public ::testing::Test {
 protected:
  ~AutoUploadTest() override {
    stop_uploader(app.app_state);
    // Upload tasks outlive the watch: let every one end before the app goes.
    for (;;) {
      {
        std::lock_guard lock(app.app_state.waiting_mutex);
        if (app.app_state.waiting.empty()) break;
      }
      std::this_thread::sleep_for(10ms);
    }
  }

  Status start(const AutoUploadTimings& timings = k_quick) { return start_uploader(app, config, timings); }

  static size_t count(const std::vector<shell::RecordedEvent>& events, const char* status) {
    return std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.payload["status"] == status; });
  }
  static size_t started(const std::vector<shell::RecordedEvent>& events) { return count(events, "start"); }
  static size_t finished(const std::vector<shell::RecordedEvent>& events) {
    return count(events, "done") + count(events, "error");
  }
  bool wait_for(const std::function<bool(const std::vector<shell::RecordedEvent>&)>& pred) {
    return handle.wait_for_events(pred, 60s);
  }
  bool wait_for_finished(size_t n) {
    return wait_for([&](const auto& events) { return finished(events) >= n; });
  }
  // Inside a wait_for condition, which sees the events as they are.
  static size_t count_for(const std::vector<shell::RecordedEvent>& events, const std::filesystem::path& path) {
    return std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.payload["id"] == path.string(); });
  }
  std::vector<Json> events_for(const std::filesystem::path& path) {
    std::vector<Json> out;
    for (const auto& e : handle.events_named("upload")) {
      if (e.payload["id"] == path.string()) out.push_back(e.payload);
    }
    return out;
  }

  FakeGallery gallery;
  TempDir dir;
  Config config{gallery.base(), gallery.device_key(), dir.path().string()};
  shell::FakeApp handle;
  Runtime runtime;
  App app{handle, runtime};
};

TEST_F(AutoUploadTest, AFolderThatIsNotThereIsNotWatched) {
  for (std::string folder : {std::string(), (dir / "missing").string()}) {
    SCOPED_TRACE(folder);
    config.folder = folder;
    EXPECT_EQ(start().error(), "Folder not found.");
  }
  EXPECT_EQ(app.app_state.watcher, nullptr);

  // Through the dispatcher: an array of two strings reads an empty folder; four strings are unreadable.
  struct Case {
    Json config;
    std::string error_part;
  } cases[] = {{Json::array({"s", "k"}), "Folder not found."},
               {Json::array({"s", "k", "f", "x"}), "`config`"},
               {Json{{"server", "s"}, {"key", "k"}, {"folder", nullptr}}, "`config`"}};
  for (const auto& c : cases) {
    shell::RecordedReply recorded;
    shell::Invocation invocation{"start_uploader", Json{{"config", c.config}}, recorded.reply()};
    ASSERT_TRUE(dispatch_command(invocation, app));
    ASSERT_TRUE(recorded.wait());
    EXPECT_FALSE(recorded.state->ok);
    EXPECT_NE(recorded.state->payload.find(c.error_part), std::string::npos) << recorded.state->payload;
  }
}

TEST_F(AutoUploadTest, SendsNewPhotosOnceWithStartThenDone) {
  write_file(dir / "before.jpg", "old");  // already there: never sent
  ASSERT_TRUE(start().ok());
  const std::string bytes = whole_jpeg(100000);
  write_file(dir / "notes.txt", "text");
  write_file(dir / "RAW_1.CR3", "raw");
  std::filesystem::create_directory(dir / "folder.jpg");
  write_file(dir / "IMG_1.JPG", bytes);
  ASSERT_TRUE(wait_for_finished(1));

  ASSERT_EQ(gallery.objects().size(), 1u);
  EXPECT_TRUE(gallery.objects()[0].bytes == bytes);
  auto events = events_for(dir / "IMG_1.JPG");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0],
            (Json{{"id", (dir / "IMG_1.JPG").string()}, {"name", "IMG_1.JPG"}, {"status", "start"}, {"message", ""}}));
  EXPECT_EQ(events[1]["status"], "done");
  EXPECT_EQ(events[1]["message"], "");
  EXPECT_EQ(handle.events().size(), 2u);

  // Rewritten in place: not sent again.
  write_file(dir / "IMG_1.JPG", whole_jpeg(2000, 2));
  write_file(dir / "IMG_2.png", whole_png(1000));
  ASSERT_TRUE(wait_for_finished(2));
  EXPECT_EQ(gallery.objects().size(), 2u);
  EXPECT_EQ(gallery.objects()[1].name, "IMG_2.png");
}

TEST_F(AutoUploadTest, RenamesIntoTheTreeAndNewSubfoldersCount) {
  ASSERT_TRUE(start().ok());
  write_file(dir / "a.tmp", whole_jpeg(1000));
  std::filesystem::rename(dir / "a.tmp", dir / "a.jpg");
  ASSERT_TRUE(wait_for_finished(1));

  // A subfolder created after the start, and a file moved into it from outside the tree.
  TempDir outside;
  write_file(outside / "from-card.tif", whole_tiff(1000));
  std::filesystem::create_directories(dir / "day2" / "card");
  std::filesystem::rename(outside / "from-card.tif", dir / "day2" / "card" / "from-card.tif");
  ASSERT_TRUE(wait_for_finished(2));

  // A photo renamed to another photo name is sent again under its new name.
  std::filesystem::rename(dir / "a.jpg", dir / "b.jpeg");
  ASSERT_TRUE(wait_for_finished(3));

  std::set<std::string> names;
  for (const auto& o : gallery.objects()) names.insert(o.name);
  EXPECT_EQ(names, (std::set<std::string>{"a.jpg", "from-card.tif", "b.jpeg"}));
  EXPECT_EQ(events_for(dir / "day2" / "card" / "from-card.tif").back()["status"], "done");
}

TEST_F(AutoUploadTest, APhotoCopiedSlowlyIsSentOnceWhenComplete) {
  ASSERT_TRUE(start().ok());
  const std::string bytes = whole_jpeg(4 * 65536, 7);
  {
    int fd = ::open((dir / "slow.jpg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (size_t at = 0; at < bytes.size(); at += 65536) {
      const size_t n = std::min<size_t>(65536, bytes.size() - at);
      ASSERT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
      std::this_thread::sleep_for(100ms);  // well inside the 300 ms the file must stay unchanged
    }
    ::close(fd);
  }
  ASSERT_TRUE(wait_for_finished(1));
  ASSERT_EQ(gallery.objects().size(), 1u);
  EXPECT_TRUE(gallery.objects()[0].bytes == bytes);
  EXPECT_EQ(events_for(dir / "slow.jpg").size(), 2u);
}

TEST_F(AutoUploadTest, AFileThatNeverSettlesEndsWithAnError) {
  ASSERT_TRUE(start(AutoUploadTimings{.delay = 10ms, .stable_for = 200ms, .give_up_after = 400ms}).ok());
  std::atomic<bool> keep_writing{true};
  std::thread writer([&] {
    int fd = ::open((dir / "growing.jpg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    while (keep_writing) {
      [[maybe_unused]] auto n = ::write(fd, "x", 1);
      std::this_thread::sleep_for(10ms);
    }
    ::close(fd);
  });
  bool ended = wait_for_finished(1);
  keep_writing = false;
  writer.join();
  ASSERT_TRUE(ended);
  auto events = events_for(dir / "growing.jpg");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["status"], "start");
  EXPECT_EQ(events[1]["status"], "error");
  EXPECT_EQ(events[1]["message"], k_kept_changing);
  EXPECT_TRUE(gallery.requests().empty());
}

TEST_F(AutoUploadTest, ABurstIsSentOnceEachWithFewUploadsAtOnce) {
  ASSERT_TRUE(start().ok());
  const int n = 200;
  for (int i = 0; i < n; ++i) write_file(dir / ("burst_" + std::to_string(i) + ".jpg"), whole_jpeg(20000, i));
  ASSERT_TRUE(wait_for_finished(n));
  auto objects = gallery.objects();
  ASSERT_EQ(objects.size(), static_cast<size_t>(n));
  std::set<std::string> names;
  for (const auto& o : objects) {
    names.insert(o.name);
    int i = std::stoi(o.name.substr(6));
    EXPECT_TRUE(o.bytes == whole_jpeg(20000, i)) << o.name;
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(n));
  EXPECT_LE(gallery.max_open_uploads(), static_cast<int>(k_uploads_in_flight));
  EXPECT_EQ(count(handle.events(), "error"), 0u);
}

TEST_F(AutoUploadTest, AFailedUploadGivesStartThenItsError) {
  gallery.fail("create", Fault{.status = 500});
  ASSERT_TRUE(start().ok());
  write_file(dir / "x.webp", whole_webp(100));
  ASSERT_TRUE(wait_for_finished(1));
  auto events = events_for(dir / "x.webp");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["status"], "error");
  EXPECT_EQ(events[1]["message"], "HTTP status server error (500 Internal Server Error) for url (" + gallery.base() +
                                      "/api/ingest/uploads/create)");
}

TEST_F(AutoUploadTest, StartingTwiceKeepsOneWatchAndStopEndsIt) {
  stop_uploader(app.app_state);  // before any start: nothing happens
  ASSERT_TRUE(start().ok());
  auto first = app.app_state.watcher;
  ASSERT_TRUE(start().ok());
  EXPECT_NE(app.app_state.watcher, first);
  EXPECT_EQ(first.use_count(), 1);  // only this test holds the replaced watcher now
  first.reset();
  write_file(dir / "once.heic", whole_heif(100));
  ASSERT_TRUE(wait_for_finished(1));
  EXPECT_EQ(events_for(dir / "once.heic").size(), 2u);

  shell::RecordedReply recorded;
  shell::Invocation invocation{"stop_uploader", nullptr, recorded.reply()};
  ASSERT_TRUE(dispatch_command(invocation, app));
  EXPECT_EQ(recorded.state->payload, "null");
  EXPECT_EQ(app.app_state.watcher, nullptr);

  // A photo added after the stop is not announced, even after a while.
  write_file(dir / "late.jpg", whole_jpeg(100));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(events_for(dir / "late.jpg").empty());

  // A new start sends nothing that is already there, but what comes next.
  ASSERT_TRUE(start().ok());
  write_file(dir / "next.jpg", whole_jpeg(100));
  ASSERT_TRUE(wait_for_finished(2));
  EXPECT_TRUE(events_for(dir / "late.jpg").empty());
  EXPECT_EQ(events_for(dir / "next.jpg").size(), 2u);
}

// Writes `bytes` into a new file through one descriptor, in `chunks` pieces with a pause after each but the
// last, as a card reader or a network share does; the file is closed at the end.
void write_with_pauses(const std::filesystem::path& path, const std::string& bytes, size_t chunks,
                       std::chrono::milliseconds pause) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const size_t piece = (bytes.size() + chunks - 1) / chunks;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const size_t n = std::min(piece, bytes.size() - at);
    ASSERT_EQ(::write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
    if (at + n < bytes.size()) std::this_thread::sleep_for(pause);
  }
  ::close(fd);
}

TEST_F(AutoUploadTest, ACopyThatPausesIsSentOnlyWhenCompleteAndOnce) {
  ASSERT_TRUE(start().ok());
  // Pauses well beyond the 300 ms in which a file must stay unchanged: only the writer's close tells
  // that the copy is done.
  struct Case {
    const char* name;
    size_t chunks;
    std::chrono::milliseconds pause;
  } cases[] = {{"halves.jpg", 2, 1200ms}, {"ten-chunks.jpg", 10, 400ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = whole_jpeg(300000, static_cast<unsigned>(c.chunks));
    write_with_pauses(dir / c.name, bytes, c.chunks, c.pause);
    ASSERT_TRUE(wait_for([&](const auto& events) { return count_for(events, dir / c.name) >= 2; }));
    auto events = events_for(dir / c.name);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1]["status"], "done");
    ASSERT_EQ(gallery.objects().back().name, c.name);
    EXPECT_TRUE(gallery.objects().back().bytes == bytes);
  }
  EXPECT_EQ(gallery.objects().size(), 2u);
}

// Appends `bytes` to the file through a descriptor of its own, closed at the end.
void append_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST_F(AutoUploadTest, APhotoCopiedInTwoGoesIsSentWholeAndOnce) {
  ASSERT_TRUE(start().ok());
  // A transfer resumed after a dropped link: the first part written and closed, then, after a pause far
  // beyond the 300 ms in which a closed file counts as settled, the rest appended and closed again.
  const std::string bytes = whole_jpeg(300000, 3);
  const std::filesystem::path photo = dir / "resumed.jpg";
  write_file(photo, std::string_view(bytes).substr(0, bytes.size() / 2));
  ASSERT_TRUE(wait_for([&](const auto& events) { return count_for(events, photo) >= 1; }));  // "start"
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(gallery.requests_to("create").empty()) << "half a photo was sent";
  append_file(photo, std::string_view(bytes).substr(bytes.size() / 2));
  ASSERT_TRUE(wait_for([&](const auto& events) { return count_for(events, photo) >= 2; }));

  auto events = events_for(photo);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["status"], "done");
  ASSERT_EQ(gallery.objects().size(), 1u);
  EXPECT_TRUE(gallery.objects()[0].bytes == bytes);
  EXPECT_EQ(gallery.requests_to("create").size(), 1u);
}

TEST_F(AutoUploadTest, APhotoThatNeverBecomesWholeIsSentAfterTheLimit) {
  AutoUploadTimings timings = k_quick;
  timings.incomplete_stable_for = 1200ms;
  ASSERT_TRUE(start(timings).ok());
  const JpegParts parts = jpeg_parts(50000, 4);
  const std::string cut_short = parts.head + parts.scan_data;  // no EOI, and none is coming
  write_file(dir / "endless.jpg", cut_short);
  ASSERT_TRUE(wait_for_finished(1));
  auto events = events_for(dir / "endless.jpg");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["status"], "done");
  ASSERT_EQ(gallery.objects().size(), 1u);
  EXPECT_TRUE(gallery.objects()[0].bytes == cut_short);
}

TEST_F(AutoUploadTest, APhotoChangedWhileItIsSentIsSentAgainOnceSettled) {
  gallery.fail("part", Fault{.hold = true, .times = 1});
  ASSERT_TRUE(start().ok());
  write_file(dir / "edited.jpg", whole_jpeg(50000, 1));
  while (gallery.requests_to("part").empty()) std::this_thread::sleep_for(5ms);
  const std::string final_bytes = whole_jpeg(70000, 2);
  write_file(dir / "edited.jpg", final_bytes);  // rewritten while its first upload waits on the service
  gallery.release_held();
  ASSERT_TRUE(wait_for_finished(1));

  auto events = events_for(dir / "edited.jpg");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1]["status"], "done");
  ASSERT_EQ(gallery.objects().size(), 1u);
  EXPECT_TRUE(gallery.objects()[0].bytes == final_bytes);
  EXPECT_EQ(gallery.requests_to("create").size(), 2u);  // the first upload was left uncompleted
  EXPECT_EQ(gallery.requests_to("complete").size(), 1u);
}

TEST_F(AutoUploadTest, StalledUploadsEndWithAnErrorAndLaterPhotosGoThrough) {
  // The first three uploads are taken by a service that never answers.
  gallery.fail("create", Fault{.delay = 10min, .times = 3});
  AutoUploadTimings timings = k_quick;
  timings.stall_limit = 300ms;
  ASSERT_TRUE(start(timings).ok());
  for (int i = 0; i < 5; ++i) write_file(dir / ("IMG_" + std::to_string(i) + ".jpg"), whole_jpeg(1000, i));
  ASSERT_TRUE(wait_for_finished(5));

  const std::string stalled =
      "error sending request for url (" + gallery.base() + "/api/ingest/uploads/create): no data moved for 300 ms";
  size_t errors = 0;
  for (const auto& e : handle.events_named("upload")) {
    if (e.payload["status"] != "error") continue;
    ++errors;
    EXPECT_EQ(e.payload["message"], stalled);
  }
  EXPECT_EQ(errors, 3u);
  EXPECT_EQ(count(handle.events(), "done"), 2u);
  EXPECT_EQ(gallery.objects().size(), 2u);
}

TEST_F(AutoUploadTest, StoppingEndsTheWaitsOfItsOwnWatch) {
  gallery.fail("create", Fault{.delay = 10min});  // and the stall limit is a minute
  ASSERT_TRUE(start().ok());
  for (int i = 0; i < 5; ++i) write_file(dir / ("IMG_" + std::to_string(i) + ".jpg"), whole_jpeg(1000, i));
  // Three uploads wait on the service, two wait for their turn.
  while (gallery.requests_to("create").size() < k_uploads_in_flight) std::this_thread::sleep_for(5ms);
  stop_uploader(app.app_state);
  ASSERT_TRUE(wait_for_finished(5));
  for (const auto& e : handle.events_named("upload")) {
    if (e.payload["status"] != "start") {
      EXPECT_EQ(e.payload["message"], k_stopped_before_sent);
    }
  }
  EXPECT_EQ(gallery.requests_to("create").size(), k_uploads_in_flight);

  // Started again, the next photo does not queue behind them.
  gallery.clear_faults();
  ASSERT_TRUE(start().ok());
  write_file(dir / "next.jpg", whole_jpeg(100));
  ASSERT_TRUE(wait_for_finished(6));
  EXPECT_EQ(events_for(dir / "next.jpg").back()["status"], "done");
}

TEST_F(AutoUploadTest, NamesThatAreNotUtf8AreSentToo) {
  ASSERT_TRUE(start().ok());
  write_file(dir / "DSC_\xe9t\xe9.jpg", whole_jpeg(100));
  ASSERT_TRUE(wait_for_finished(1));
  auto events = handle.events_named("upload");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload, (Json{{"id", (dir / "DSC_\xEF\xBF\xBDt\xEF\xBF\xBD.jpg").string()},
                                     {"name", "photo"},
                                     {"status", "done"},
                                     {"message", ""}}));
  EXPECT_EQ(gallery.objects().at(0).name, "photo.jpg");
}

TEST_F(AutoUploadTest, FifosAreNeverWaitedOn) {
  ASSERT_TRUE(start().ok());
  // Dropped into the folder: not a photo to send.
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);
  // Put where a photo was while it was still being written: its upload fails at once.
  const auto swapped = dir / "swapped.jpg";
  const int writer = ::open(swapped.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::write(writer, "bytes", 5), 5);
  ASSERT_TRUE(wait_for([&](const auto& events) { return count_for(events, swapped) >= 1; }));  // "start"
  ASSERT_EQ(::mkfifo((dir / "fifo.tmp").c_str(), 0600), 0);
  std::filesystem::rename(dir / "fifo.tmp", swapped);
  ::close(::open(swapped.c_str(), O_RDWR | O_CLOEXEC));  // a writer's close, now of the FIFO
  ::close(writer);
  write_file(dir / "after.jpg", whole_jpeg(100));
  ASSERT_TRUE(wait_for_finished(2));
  EXPECT_TRUE(events_for(dir / "pipe.jpg").empty());
  EXPECT_EQ(
      events_for(swapped).back(),
      (Json{
          {"id", swapped.string()}, {"name", "swapped.jpg"}, {"status", "error"}, {"message", "not a regular file"}}));
  EXPECT_EQ(events_for(dir / "after.jpg").back()["status"], "done");
}

TEST_F(AutoUploadTest, AWatchedFolderThatGoesEndsWatchingWithAnError) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> remove;
  } cases[] = {
      {"deleted", [](const auto& folder) { std::filesystem::remove_all(folder); }},
      {"moved", [this](const auto& folder) { std::filesystem::rename(folder, dir / "moved-away"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto folder = dir / c.what;
    std::filesystem::create_directories(folder / "day1");
    config.folder = folder.string();
    ASSERT_TRUE(start().ok());
    c.remove(folder);
    ASSERT_TRUE(wait_for([&](const auto& events) { return count_for(events, folder) >= 1; }));
    EXPECT_EQ(
        events_for(folder),
        (std::vector<Json>{
            {{"id", folder.string()}, {"name", c.what}, {"status", "error"}, {"message", k_watched_folder_gone}}}));
  }
  // Nothing is watched any more: a photo where the moved folder went is not sent.
  write_file(dir / "moved-away" / "late.jpg", whole_jpeg(100));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(handle.events_named("upload").size() == 2u);
}

TEST(WatchedPhoto, ExtensionsInAnyCase) {
  struct Case {
    const char* path;
    bool watched;
  } cases[] = {{"/a/b.JPG", true},      {"/a/b.jpeg", true},   {"/a/b.Tiff", true}, {"/a/b.heif", true},
               {"/a/.jpg", false},      {"/a/b.cr3", false},   {"/a/jpg", false},   {"/a/b.tar.png", true},
               {"/a/b.jpg.tmp", false}, {"/a/\xff.jpg", true}, {"/a/b.\xff", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_watched_photo(c.path), c.watched);
  }
}

TEST(UploadEvent, NamesAndIdsOfPathsThatAreNotUnicode) {
  shell::FakeApp handle;
  emit_upload_event(handle, "/photos/bad\xff.jpg", "photo", "error", "why");
  auto events = handle.events_named("upload");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload,
            (Json{{"id", "/photos/bad\xEF\xBF\xBD.jpg"}, {"name", "photo"}, {"status", "error"}, {"message", "why"}}));
}

}  // namespace
}  // namespace pictrail::app
