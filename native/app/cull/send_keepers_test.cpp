/*
 * Calls cull_send_keepers by name, as the page would, and compares three records of the run: the
 * command's answer, the "send-progress" events and what reached the fake gallery. Ids are
 * positions in the list of the folder opened last, so each test that expects uploads opens a
 * folder first. The helpers turn events and stored objects into plain lists, which lets order and
 * repeats be checked by one comparison.
 */
#include "app/cull/send_keepers.h"

#include <gtest/gtest.h>

#include "app/testing/cull_testing.h"
#include "fake_gallery/fake_gallery.h"

namespace pictrail::app {
namespace {

using shell::Json;
using testing::Answer;
using testing::CullCommandTest;

class SendKeepersTest : public CullCommandTest {
 protected:
  fake::FakeGallery gallery;
  std::filesystem::path shoot = folder("shoot");

  // Writes the files without opening the folder, so a test can still reach the "no folder open"
  // answer. Each file's bytes contain its own name, which ties an uploaded object to its source.
  void SetUp() override {
    // Catalogue order: a.jpg, b.jpg, c.jpg.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) write_file(shoot / name, std::string("bytes of ") + name);
  }

  // `ids` as the page's JSON text: the page's numbers arrive as JSON text too.
  Answer send(const std::string& ids, std::string server = "") {
    // An empty server stands for the fake gallery's own address.
    if (server.empty()) server = gallery.base();
    return call("cull_send_keepers", {{"server", server}, {"key", gallery.device_key()}, {"ids", Json::parse(ids)}});
  }
  std::vector<Json> progress() {
    std::vector<Json> out;
    for (const auto& event : handle.events_named("send-progress")) out.push_back(event.payload);
    return out;
  }
  std::vector<std::string> uploaded_names() {
    std::vector<std::string> names;
    for (const auto& object : gallery.objects()) names.push_back(object.name);
    return names;
  }
  // Without an error the key is still there and holds null, so comparing whole events also checks
  // that the command does not leave it out.
  static Json event(uint64_t done, uint64_t total, const std::string& name, Json error = nullptr) {
    return Json{{"done", done}, {"total", total}, {"name", name}, {"error", std::move(error)}};
  }
};

TEST_F(SendKeepersTest, NoFolderOpenOrNoKeepersSendsNothing) {
  Answer answer = send("[0]");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "no folder open");

  ASSERT_TRUE(open(shoot).ok);
  // Each list selects nothing: one is empty, and the others lie beyond the valid positions 0 to 2.
  // 3 is the first position past the end, and 18446744073709551615 is the largest uint64_t, still
  // a readable id.
  for (const char* ids : {"[]", "[5]", "[3, 18446744073709551615]"}) {
    SCOPED_TRACE(ids);
    Answer none = send(ids);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "no keepers to send");
  }
  // These cannot be read as a list of unsigned integers, which is a different failure from ids
  // that select nothing. The check asks only that the text mentions ids.
  for (const char* ids : {"[-1]", "[1.5]", "[\"1\"]", "1", "null"}) {
    SCOPED_TRACE(ids);
    Answer unreadable = send(ids);
    EXPECT_FALSE(unreadable.ok);
    EXPECT_NE(unreadable.error.find("ids"), std::string::npos);
  }
  // Checked last, so it covers every call above, the successful open included.
  EXPECT_TRUE(handle.events().empty());
  EXPECT_TRUE(gallery.requests().empty());
}

TEST_F(SendKeepersTest, SendsTheKeepersInTheOrderGivenOneEventEachAndAClosingOne) {
  ASSERT_TRUE(open(shoot).ok);
  // Position 2 is c.jpg and 0 is a.jpg. The repeated 2 is sent again and counted again, giving a
  // total of 3.
  Answer answer = send("[2, 0, 2]");
  ASSERT_TRUE(answer.ok) << answer.error;
  // The value counts failed uploads, so 0 means that all went through.
  EXPECT_EQ(answer.value, 0);
  EXPECT_EQ(progress(),
            (std::vector<Json>{event(0, 3, "c.jpg"), event(1, 3, "a.jpg"), event(2, 3, "c.jpg"), event(3, 3, "")}));
  EXPECT_EQ(uploaded_names(), (std::vector<std::string>{"c.jpg", "a.jpg", "c.jpg"}));
  EXPECT_EQ(gallery.objects()[1].bytes, "bytes of a.jpg");
  EXPECT_EQ(gallery.max_open_uploads(), 1);  // one after another
  // The serialized text also fixes the order of the keys.
  EXPECT_EQ(progress().back().dump(), R"({"done":3,"total":3,"name":"","error":null})");
}

TEST_F(SendKeepersTest, IdsOutsideTheListAreSkipped) {
  ASSERT_TRUE(open(shoot).ok);
  // Only position 0 exists, so the total is 1, not 2, and the skipped 9 does not count as a
  // failure.
  Answer answer = send("[0, 9]");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, 0);
  EXPECT_EQ(progress(), (std::vector<Json>{event(0, 1, "a.jpg"), event(1, 1, "")}));
}

TEST_F(SendKeepersTest, AFailedUploadIsReportedCountedAndTheNextFollows) {
  ASSERT_TRUE(open(shoot).ok);
  // Lets the first create request through and fails the second, which belongs to b.jpg. The fault
  // is then used up, so a retry of b.jpg would have succeeded and shown up among the uploaded
  // names.
  gallery.fail("create", fake::Fault{.status = 503, .skip = 1, .times = 1});
  Answer answer = send("[0, 1, 2]");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, 1);
  std::vector<Json> events = progress();
  // Three starts, one failure and the closing event.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0], event(0, 3, "a.jpg"));
  EXPECT_EQ(events[1], event(1, 3, "b.jpg"));
  // The failure repeats the position of the keeper that failed, with the upload's own text.
  EXPECT_EQ(events[2]["done"], 1);
  EXPECT_EQ(events[2]["name"], "b.jpg");
  ASSERT_TRUE(events[2]["error"].is_string());
  EXPECT_FALSE(events[2]["error"].get<std::string>().empty());
  EXPECT_EQ(events[3], event(2, 3, "c.jpg"));
  EXPECT_EQ(events[4], event(3, 3, ""));
  EXPECT_EQ(uploaded_names(), (std::vector<std::string>{"a.jpg", "c.jpg"}));
}

TEST_F(SendKeepersTest, EveryUploadFailingStillResolvesWithTheirCount) {
  ASSERT_TRUE(open(shoot).ok);
  // The photo stays in the open folder's list, so it is still selected and fails only when it is
  // sent. a.jpg fails at the gallery instead, so both kinds of failure are counted.
  std::filesystem::remove(shoot / "b.jpg");  // unreadable when its turn comes
  gallery.fail("complete", fake::Fault{.status = 500});
  Answer answer = send("[0, 1]");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, 2);
  std::vector<Json> events = progress();
  // Each keeper gives a start and then a failure, which puts the errors at 1 and 3. The closing
  // event still reaches 2 of 2, because a failed keeper counts as finished.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_TRUE(events[1]["error"].is_string());
  EXPECT_TRUE(events[3]["error"].is_string());
  EXPECT_EQ(events[4], event(2, 2, ""));
}

TEST_F(SendKeepersTest, NamesThatAreNotUtf8AreReportedAsPhoto) {
  auto odd = folder("odd");
  // The bytes 0xFF and 0xFE never occur in valid UTF-8, so this name cannot go into the event as
  // it is.
  write_file(odd / "\xff\xfe.jpg", "odd bytes");
  ASSERT_TRUE(open(odd).ok);
  Answer answer = send("[0]");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(progress().front(), event(0, 1, "photo"));
}

TEST_F(SendKeepersTest, TheServerIsPassedOnUntouched) {
  ASSERT_TRUE(open(shoot).ok);
  // The added slash must survive as the double slash at the start of the request's target;
  // trimming the server would remove it.
  Answer answer = send("[0]", gallery.base() + "/");
  ASSERT_TRUE(answer.ok) << answer.error;
  auto requests = gallery.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].target, "//api/ingest/uploads/create");
}

}  // namespace
}  // namespace pictrail::app
