#include "app/link/auto_upload.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "app/dispatch.h"
#include "app/testing/temp_dir.h"
#include "fake_gallery/fake_gallery.h"
#include "shell/fake_shell.h"

namespace pictrail::app {
namespace {

using fake::FakeGallery;
using fake::Fault;
using shell::Json;
using namespace std::chrono_literals;

// Short waits keep the tests quick; nothing below asserts on time.
const AutoUploadTimings k_quick{50ms, 300ms, 10s};

class AutoUploadTest : public ::testing::Test {
 protected:
  ~AutoUploadTest() override {
    stop_uploader(app.app_state);
    // Upload tasks outlive the watch: let every announced one end before the app goes.
    wait_for([&](const auto& events) { return finished(events) >= started(events); });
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
  const std::string bytes = pattern_bytes(100000);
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
  write_file(dir / "IMG_1.JPG", "new bytes");
  write_file(dir / "IMG_2.png", "second");
  ASSERT_TRUE(wait_for_finished(2));
  EXPECT_EQ(gallery.objects().size(), 2u);
  EXPECT_EQ(gallery.objects()[1].name, "IMG_2.png");
}

TEST_F(AutoUploadTest, RenamesIntoTheTreeAndNewSubfoldersCount) {
  ASSERT_TRUE(start().ok());
  write_file(dir / "a.tmp", "renamed");
  std::filesystem::rename(dir / "a.tmp", dir / "a.jpg");
  ASSERT_TRUE(wait_for_finished(1));

  // A subfolder created after the start, and a file moved into it from outside the tree.
  TempDir outside;
  write_file(outside / "from-card.tif", "moved in");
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
  const std::string bytes = pattern_bytes(4 * 65536, 7);
  {
    int fd = ::open((dir / "slow.jpg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    for (size_t at = 0; at < bytes.size(); at += 65536) {
      ASSERT_EQ(::write(fd, bytes.data() + at, 65536), 65536);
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
  ASSERT_TRUE(start(AutoUploadTimings{10ms, 200ms, 400ms}).ok());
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
  EXPECT_EQ(events[1]["message"], "The file kept changing, so it was not sent.");
  EXPECT_TRUE(gallery.requests().empty());
}

TEST_F(AutoUploadTest, ABurstIsSentOnceEachWithFewUploadsAtOnce) {
  ASSERT_TRUE(start().ok());
  const int n = 200;
  for (int i = 0; i < n; ++i) write_file(dir / ("burst_" + std::to_string(i) + ".jpg"), pattern_bytes(20000, i));
  ASSERT_TRUE(wait_for_finished(n));
  auto objects = gallery.objects();
  ASSERT_EQ(objects.size(), static_cast<size_t>(n));
  std::set<std::string> names;
  for (const auto& o : objects) {
    names.insert(o.name);
    int i = std::stoi(o.name.substr(6));
    EXPECT_TRUE(o.bytes == pattern_bytes(20000, i)) << o.name;
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(n));
  EXPECT_LE(gallery.max_open_uploads(), static_cast<int>(k_uploads_in_flight));
  EXPECT_EQ(count(handle.events(), "error"), 0u);
}

TEST_F(AutoUploadTest, AFailedUploadGivesStartThenItsError) {
  gallery.fail("create", Fault{.status = 500});
  ASSERT_TRUE(start().ok());
  write_file(dir / "x.webp", "bytes");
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
  write_file(dir / "once.heic", "bytes");
  ASSERT_TRUE(wait_for_finished(1));
  EXPECT_EQ(events_for(dir / "once.heic").size(), 2u);

  shell::RecordedReply recorded;
  shell::Invocation invocation{"stop_uploader", nullptr, recorded.reply()};
  ASSERT_TRUE(dispatch_command(invocation, app));
  EXPECT_EQ(recorded.state->payload, "null");
  EXPECT_EQ(app.app_state.watcher, nullptr);

  // A photo added after the stop is not announced, even after a while.
  write_file(dir / "late.jpg", "bytes");
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(events_for(dir / "late.jpg").empty());

  // A new start sends nothing that is already there, but what comes next.
  ASSERT_TRUE(start().ok());
  write_file(dir / "next.jpg", "bytes");
  ASSERT_TRUE(wait_for_finished(2));
  EXPECT_TRUE(events_for(dir / "late.jpg").empty());
  EXPECT_EQ(events_for(dir / "next.jpg").size(), 2u);
}

TEST(WatchedPhoto, ExtensionsInAnyCase) {
  struct Case {
    const char* path;
    bool watched;
  } cases[] = {{"/a/b.JPG", true},      {"/a/b.jpeg", true},   {"/a/b.Tiff", true}, {"/a/b.heif", true},
               {"/a/.jpg", false},      {"/a/b.cr3", false},   {"/a/jpg", false},   {"/a/b.tar.png", true},
               {"/a/b.jpg.tmp", false}, {"/a/\xff.jpg", false}};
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
