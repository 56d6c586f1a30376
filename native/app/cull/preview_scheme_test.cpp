/*
 * Follows preview requests from the URL's text to the size of the JPEG that comes back. The plain
 * tests call the parsers and AnswersAhead directly; the fixture's tests open folders of generated
 * photos and send requests through the handler. Answers may come from pool threads, so a
 * RecordedResponse collects each one and its wait() gives the result. Opening a folder also starts
 * renders of its first frame in the background, so a test that counts file reads or queued jobs
 * first waits for those to end.
 */
#include "app/cull/preview_scheme.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <span>

#include "app/cull/cull_session.h"
#include "app/testing/cull_testing.h"
#include "engine/jpeg_codec.h"

namespace pictrail::app {
namespace {

using testing::Answer;
using testing::CullCommandTest;
using testing::RecordedResponse;
using testing::write_jpeg;

// The largest index, 18446744073709551615, is 2^64 - 1; one more overflows and gives no index
// instead of wrapping to 0. Percent escapes are not decoded, so "/%37" fails although %37 stands
// for the digit 7.
TEST(PreviewUrl, PathsNameAPhotoIndexOrNothing) {
  struct Case {
    const char* path;
    std::optional<uint64_t> index;
  } cases[] = {
      {"/7", 7},
      {"/007", 7},
      {"/+7", 7},
      {"//7", 7},
      {"7", 7},
      {"/0", 0},
      {"/18446744073709551615", UINT64_MAX},
      {"/18446744073709551616", std::nullopt},
      {"/99999999999999999999999", std::nullopt},
      {"/7/", std::nullopt},
      {"/-7", std::nullopt},
      {"/7a", std::nullopt},
      {"/ 7", std::nullopt},
      {"/7 ", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {"//", std::nullopt},
      {"/+", std::nullopt},
      {"/++7", std::nullopt},
      {"/+-7", std::nullopt},
      {"/0x7", std::nullopt},
      {"/7.0", std::nullopt},
      {"/%37", std::nullopt},
      {"/a/7", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parse_photo_index(c.path), c.index);
  }
}

// The match is a case-sensitive substring search, not a parse of the parameters: "xs=dd" contains
// "s=d" and counts, "s=D" does not.
TEST(PreviewUrl, SEqualsDAnywhereInTheQueryAsksForTheDisplayPreview) {
  struct Case {
    std::optional<std::string> query;
    engine::PreviewKind kind;
  } cases[] = {
      {"s=d&v=3", engine::PreviewKind::Display}, {"v=3&s=d", engine::PreviewKind::Display},
      {"xs=dd", engine::PreviewKind::Display},   {"s=t", engine::PreviewKind::Thumb},
      {"s=D", engine::PreviewKind::Thumb},       {"v=3", engine::PreviewKind::Thumb},
      {"", engine::PreviewKind::Thumb},          {std::nullopt, engine::PreviewKind::Thumb},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.value_or("(none)"));
    engine::PreviewSpec spec = preview_spec_for_query(c.query);
    EXPECT_EQ(spec.kind, c.kind);
    EXPECT_EQ(spec.long_edge, c.kind == engine::PreviewKind::Display ? 1600u : 256u);
  }
}

// The size of a JPEG answer's picture.
engine::Size jpeg_size(const std::string& body) {
  auto header =
      engine::read_jpeg_header(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  // The error text is only read when the check fails, so a good header is never asked for its
  // error.
  EXPECT_TRUE(header.ok()) << header.error();
  // EXPECT does not stop the test, so a body that is no JPEG yields a default size here and the
  // missing header is not dereferenced.
  return header.ok() ? engine::Size{header->width, header->height} : engine::Size{};
}

// The headers matter as much as the status: a Cache-Control left on a 404 would let the web view
// keep the miss.
void expect_not_found(const shell::SchemeResponse& response) {
  EXPECT_EQ(response.status, 404);
  EXPECT_TRUE(response.headers.empty());
  EXPECT_TRUE(response.body.empty());
}

class PreviewSchemeTest : public CullCommandTest {
 protected:
  // Copies the shared pointer under the lock. The copy keeps that session alive for the caller
  // even if another folder is opened meanwhile.
  std::shared_ptr<CullSession> session() {
    std::lock_guard lock(app.cull_state.mutex);
    return app.cull_state.session;
  }
};

// "/abc" is refused by the parser, while "/0" and "/7" parse well and are refused because there is
// no session to take a photo list from.
TEST_F(PreviewSchemeTest, EveryRequestIsNotFoundBeforeAFolderIsOpen) {
  for (const char* path : {"/0", "/7", "/abc"}) {
    SCOPED_TRACE(path);
    expect_not_found(request(path, "s=d&v=1"));
  }
}

TEST_F(PreviewSchemeTest, AnswersJpegsOfTheOpenFolderWithTheirTwoHeaders) {
  auto shoot = folder("shoot");
  write_jpeg(shoot / "a.jpg", 2000, 1333);
  testing::write_dng(shoot / "b.dng", 0, 6);
  std::filesystem::copy_file(shoot / "a.jpg", shoot / "c.jpg");
  testing::write_flat_jpeg(shoot / "d.nef", 8, 8, 0);  // no decoder takes it: no preview
  std::ofstream(shoot / "e.jpg") << "not a jpeg";
  ASSERT_TRUE(open(shoot).ok);  // b.dng (timed), then a.jpg, c.jpg, d.nef, e.jpg

  // The indexes rely on the listing order above, and the sizes on the long edge: 2000 x 1333
  // becomes 256 x 170.6 or 1600 x 1066.4, and the upright 1080 x 1620 becomes 170.7 x 256 or
  // 1066.7 x 1600.
  struct Case {
    const char* path;
    std::optional<std::string> query;
    int status;
    engine::Size size;
  } cases[] = {
      {"/1", "s=t&v=1", 200, {256, 171}},
      {"/1", "v=1&s=d", 200, {1600, 1066}},
      {"//001", std::nullopt, 200, {256, 171}},
      {"/0", "s=t", 200, {171, 256}},  // the DNG's 1620 x 1080 preview, turned upright
      {"/0", "s=d", 200, {1067, 1600}},
      {"/2", "s=d", 200, {1600, 1066}},
      {"/3", "s=t", 404, {}},
      {"/4", "s=t", 404, {}},
      {"/5", "s=t", 404, {}},  // the photo count
      {"/18446744073709551615", "s=t", 404, {}},
      {"/1/", "s=t", 404, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + "?" + c.query.value_or(""));
    shell::SchemeResponse response = request(c.path, c.query);
    if (c.status == 404) {
      expect_not_found(response);
      // A 404 has an empty body, so there is no JPEG header to measure.
      continue;
    }
    ASSERT_EQ(response.status, 200);
    using Header = std::pair<std::string, std::string>;
    EXPECT_EQ(response.headers, (std::vector<Header>{{"Content-Type", "image/jpeg"},
                                                     {"Cache-Control", "public, max-age=31536000, immutable"}}));
    engine::Size size = jpeg_size(response.body);
    // The long edge is a hard limit, while the two checks below allow one pixel for how the scaled
    // side is rounded.
    EXPECT_LE(std::max(size.width, size.height), c.query && c.query->find("s=d") != std::string::npos ? 1600u : 256u);
    EXPECT_NEAR(size.width, c.size.width, 1);
    EXPECT_NEAR(size.height, c.size.height, 1);
  }
}

// Counts the times a file is opened while it lives.
class OpenCounter {
 public:
  // Non-blocking, so that count() gets an error from read once the queue is empty instead of
  // waiting for another event.
  explicit OpenCounter(const std::filesystem::path& path) : fd_(inotify_init1(IN_NONBLOCK)) {
    // Opens are recorded from this call on; earlier ones are not seen.
    inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  // Closing the inotify descriptor also removes its watch.
  ~OpenCounter() { close(fd_); }
  // Drains the queue, so a second call counts only the opens since the first.
  int count() {
    int opens = 0;
    // Aligned because the events are read in place through a cast pointer.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      ssize_t got = read(fd_, buffer, sizeof buffer);
      if (got <= 0) return opens;
      for (char* p = buffer; p < buffer + got;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if (event->mask & IN_OPEN) ++opens;
        // Events have variable length: a name of len bytes may follow the fixed part, and one read
        // can return several events back to back.
        p += sizeof(inotify_event) + event->len;
      }
    }
  }

 private:
  int fd_;
};

TEST_F(PreviewSchemeTest, TwoIdenticalRequestsAtOnceRenderOnce) {
  auto shoot = folder("shoot");
  for (int i = 0; i < 10; ++i) write_jpeg(shoot / ("IMG_" + std::to_string(i) + ".jpg"), 2400, 1600, i + 1);
  ASSERT_TRUE(open(shoot).ok);
  session()->wait_until_opened();  // the first frames, rendered ahead; photo 9's display is not

  // Counting starts after the wait because the opening itself reads this photo: index 9 is among
  // the first 24 thumbnails made ahead.
  OpenCounter opens(shoot / "IMG_9.jpg");
  RecordedResponse first, second;
  // The handler queues the render and returns, so both requests are in before either answer is
  // awaited.
  preview_protocol_handler(app, {"preview://localhost/9?s=d&v=1", "/9", "s=d&v=1"}, first.responder());
  preview_protocol_handler(app, {"preview://localhost/9?s=d&v=1", "/9", "s=d&v=1"}, second.responder());
  shell::SchemeResponse a = first.wait();
  shell::SchemeResponse b = second.wait();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(a.body, b.body);
  // One open for two answers: the second request used the first one's render instead of reading
  // the photo again.
  EXPECT_EQ(opens.count(), 1);
  EXPECT_EQ(first.count(), 1u);
  EXPECT_EQ(second.count(), 1u);
}

TEST_F(PreviewSchemeTest, ARenderUnderWayFinishesOnTheFolderItStartedWith) {
  auto shoot = folder("shoot");
  write_jpeg(shoot / "a.jpg", 2400, 1600);
  ASSERT_TRUE(open(shoot).ok);
  // The same two copies the handler takes under the lock before it queues a render.
  auto photos = session()->photos;
  auto cache = session()->cache;

  auto other = folder("other");
  write_jpeg(other / "z.jpg", 300, 200);
  ASSERT_TRUE(open(other).ok);

  RecordedResponse recorded;
  // Called directly instead of through the pool, so the render is certain to start after the
  // folder was replaced.
  render_preview_response(0, photos, cache, engine::k_display_spec, recorded.responder());
  shell::SchemeResponse response = recorded.wait();
  ASSERT_EQ(response.status, 200);
  // The 2400 x 1600 photo scales to a width of 1600; the new folder's photo is only 300 wide.
  EXPECT_EQ(jpeg_size(response.body).width, 1600u);
}

// An answer is known by index and kind together. expect() announces it, fulfil() delivers it, and
// take() returns true when it has accepted the responder, either to answer at once or to hold it
// until fulfil().
TEST(AnswersAheadTest, AnAnswerGoesOnceToItsRequestWhetherThatComesBeforeOrAfterIt) {
  using engine::PreviewKind;
  AnswersAhead answers;
  answers.expect(0, PreviewKind::Display);
  answers.expect(0, PreviewKind::Thumb);

  // Asked for while it is being made: answered once it is.
  RecordedResponse early;
  shell::SchemeResponder waiting = early.responder();
  EXPECT_TRUE(answers.take(0, PreviewKind::Display, waiting));
  // take() accepted the responder but has nothing to give it yet.
  EXPECT_EQ(early.count(), 0u);
  answers.fulfil(0, PreviewKind::Display, shell::SchemeResponse{200, {}, "display"});
  EXPECT_EQ(early.wait().body, "display");

  // Made before it is asked for: answered at once.
  answers.fulfil(0, PreviewKind::Thumb, shell::SchemeResponse{200, {}, "thumb"});
  RecordedResponse late;
  shell::SchemeResponder asking = late.responder();
  EXPECT_TRUE(answers.take(0, PreviewKind::Thumb, asking));
  // Checked before wait(), which shows that take() itself answered.
  EXPECT_EQ(late.count(), 1u);
  EXPECT_EQ(late.wait().body, "thumb");

  // Handed out already, or never made: the request goes its own way with its responder.
  answers.fulfil(5, PreviewKind::Thumb, shell::SchemeResponse{200, {}, "never expected"});
  for (auto [index, kind] : {std::pair{0, PreviewKind::Display}, {0, PreviewKind::Thumb}, {5, PreviewKind::Thumb}}) {
    RecordedResponse own;
    shell::SchemeResponder responder = own.responder();
    EXPECT_FALSE(answers.take(index, kind, responder));
    // After a false take() the responder must still work, because the handler goes on to move it
    // into a render of its own.
    responder.respond(shell::SchemeResponse{200, {}, "own"});
    EXPECT_EQ(own.wait().body, "own");
  }
}

TEST_F(PreviewSchemeTest, TheRendersAroundTheFirstPhotoWaitForThePageToShowIt) {
  auto shoot = folder("shoot");
  for (int i = 0; i < 3; ++i) write_jpeg(shoot / ("IMG_" + std::to_string(i) + ".jpg"), 600, 400, i + 1);
  ASSERT_TRUE(open(shoot).ok);
  // Three photos make four renders ahead: the display preview of photo 0 and three thumbnails, the
  // same four that are requested below.
  session()->answers->wait_until_made();
  // The page takes the first frame: still nothing else is rendered.
  for (auto [path, query] : {std::pair{"/0", "s=d"}, {"/0", "s=t"}, {"/1", "s=t"}, {"/2", "s=t"}}) {
    EXPECT_EQ(request(path, query).status, 200);
  }
  EXPECT_EQ(session()->prefetcher.jobs_queued(), 0u);
  // It shows the first photo: the display previews of the photos after it are to be rendered.
  cull_focus(app.cull_state, 0);
  // Two, because only photos 1 and 2 follow photo 0.
  EXPECT_EQ(session()->prefetcher.jobs_queued(), 2u);
}

TEST_F(PreviewSchemeTest, TheFirstFrameMadeAheadIsTheOpenFolders) {
  // The first folder's first frame is being made when the second one opens: the second one's requests get
  // the second one's pictures.
  auto wide = folder("wide");
  // Wide pictures here and tall ones in the next folder let a picture's shape tell which folder it
  // came from. Six photos against three also make index 3 exist in this folder only.
  for (int i = 0; i < 6; ++i) write_jpeg(wide / ("IMG_" + std::to_string(100 + i) + ".jpg"), 1200, 800, i + 1);
  auto tall = folder("tall");
  for (int i = 0; i < 3; ++i) write_jpeg(tall / ("IMG_" + std::to_string(i) + ".jpg"), 800, 1200, i + 1);
  ASSERT_TRUE(open(wide).ok);
  // Opened without waiting for the first folder's renders. Those hold their answers weakly, so
  // they cannot deliver into this session.
  ASSERT_TRUE(open(tall).ok);
  for (auto [path, query] : {std::pair{"/0", "s=d&v=2"}, {"/0", "s=t&v=2"}, {"/2", "s=t&v=2"}}) {
    SCOPED_TRACE(std::string(path) + "?" + query);
    shell::SchemeResponse response = request(path, query);
    ASSERT_EQ(response.status, 200);
    engine::Size size = jpeg_size(response.body);
    EXPECT_LT(size.width, size.height);
  }
  // Photo 3 existed in the replaced folder; an answer here would have come from its list.
  expect_not_found(request("/3", "s=t&v=2"));
}

TEST_F(PreviewSchemeTest, HundredsOfRequestsAtOnceAreAllAnswered) {
  auto shoot = folder("shoot");
  for (int i = 0; i < 6; ++i) write_jpeg(shoot / ("IMG_" + std::to_string(i) + ".jpg"), 600, 400, i + 1);
  ASSERT_TRUE(open(shoot).ok);
  std::vector<RecordedResponse> recorded(300);
  for (size_t i = 0; i < recorded.size(); ++i) {
    // With six photos, indexes 6 and 7 do not exist, so 74 of the 300 requests expect a 404. As 8
    // is even, each index is asked for in one kind only: even ones as thumbnails, odd ones as
    // display previews.
    const std::string path = "/" + std::to_string(i % 8);
    preview_protocol_handler(app, {"preview://localhost" + path, path, i % 2 ? "s=d" : "s=t"}, recorded[i].responder());
  }
  // Waiting starts only after all 300 requests are in, so they compete for the pool together.
  for (size_t i = 0; i < recorded.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recorded[i].wait().status, i % 8 < 6 ? 200 : 404);
    EXPECT_EQ(recorded[i].count(), 1u);
  }
}

TEST_F(PreviewSchemeTest, AFifoPutWhereAPhotoWasBlocksNothing) {
  // Photo 45 lies beyond what the opening prefetches, so nothing has read it before it is swapped.
  auto shoot = folder("shoot");
  write_jpeg(shoot / "IMG_100.jpg", 600, 400);
  for (int i = 101; i < 146; ++i) {
    // Hard links give 46 listed photos, IMG_100 to IMG_145, for the cost of writing one JPEG.
    // Removing one name later leaves the others readable.
    std::filesystem::create_hard_link(shoot / "IMG_100.jpg", shoot / ("IMG_" + std::to_string(i) + ".jpg"));
  }
  ASSERT_TRUE(open(shoot).ok);
  // After the listing, photo 45 becomes a FIFO that nobody writes to: reading it would wait for ever.
  std::filesystem::remove(shoot / "IMG_145.jpg");
  ASSERT_EQ(::mkfifo((shoot / "IMG_145.jpg").c_str(), 0600), 0);
  // More requests for it than the preview pool has threads; each is answered.
  std::vector<RecordedResponse> recorded(64);
  for (size_t i = 0; i < recorded.size(); ++i) {
    preview_protocol_handler(app, {"preview://localhost/45", "/45", i % 2 ? "s=d" : "s=t"}, recorded[i].responder());
  }
  // A render stuck on the FIFO would never answer, and this wait would not return.
  for (auto& r : recorded) expect_not_found(r.wait());
  EXPECT_EQ(request("/0", "s=d").status, 200);

  auto other = folder("other");
  write_jpeg(other / "c.jpg", 600, 400, 3);
  ASSERT_TRUE(open(other).ok);
  // A new folder's preview has to run on the same pool, so a 200 shows that the requests for the
  // FIFO left it threads to work with.
  EXPECT_EQ(request("/0", "s=d").status, 200);
}

}  // namespace
}  // namespace pictrail::app
