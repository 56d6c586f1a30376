#include "app/link/http_client.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "app/link/device_commands.h"
#include "fake_gallery/fake_gallery.h"

namespace pictrail::app {
namespace {

using fake::FakeGallery;
using fake::Fault;
using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
 protected:
  Result<HttpResponse> get(const HttpLimits& limits) {
    HttpClient client(limits);
    HttpRequest request;
    request.url = gallery.base() + "/api/ingest/me";
    return client.send(request);
  }
  std::string url() const { return gallery.base() + "/api/ingest/me"; }

  FakeGallery gallery;
};

TEST_F(HttpClientTest, ARequestEndsWhenNothingMovesForTheStallLimit) {
  gallery.fail("me-get", Fault{.delay = 10min});  // the service takes the request and never answers
  EXPECT_EQ(get(HttpLimits{.stall = 300ms}).error(),
            "error sending request for url (" + url() + "): no data moved for 300 ms");
  EXPECT_EQ(stall_text(60s), "no data moved for 60 s");

  gallery.fail("me-get", Fault{.drop = true});  // the connection goes without an answer
  EXPECT_EQ(get(HttpLimits{.stall = 300ms}).error().rfind("error sending request for url (" + url() + "): ", 0), 0u);
}

TEST_F(HttpClientTest, ARequestCanBeCancelledFromAnotherThread) {
  gallery.fail("me-get", Fault{.delay = 10min});
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto answer = std::async(std::launch::async, [&] { return get(HttpLimits{.cancelled = cancelled}); });
  while (gallery.requests_to("me-get").empty()) std::this_thread::sleep_for(5ms);
  *cancelled = true;
  EXPECT_EQ(answer.get().error(), "error sending request for url (" + url() + "): cancelled");
}

TEST_F(HttpClientTest, AnAnswerLargerThanTheBoundIsNotRead) {
  gallery.fail("me-get", Fault{.status = 200, .body = std::string((1 << 20) + 1, ' ')});
  EXPECT_EQ(get(HttpLimits{.max_answer_bytes = 1 << 20}).error(),
            "request or response body error for url (" + url() + "): the answer is larger than 1 MiB");
  gallery.fail("me-get", Fault{.status = 200, .body = std::string(1 << 20, ' ')});
  auto answer = get(HttpLimits{.max_answer_bytes = 1 << 20});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->body.size(), size_t{1} << 20);
}

TEST(HttpClient, ErrorTextsShowNoQueryNorUserAndPassword) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://h.example/p/1?sig=secret#frag", "https://h.example/p/1"},
      {"https://user:secret@h.example/p/1", "https://h.example/p/1"},
      {"https://user:se@cret@h.example:8443", "https://h.example:8443"},
      {"https://h.example/p@q", "https://h.example/p@q"},
      {"http://user@h.example?x=a@b", "http://h.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_for_error(c.url), c.shown);
  }
  EXPECT_EQ(status_error(404, "https://u:p@h.example/p?sig=secret"),
            "HTTP status client error (404 Not Found) for url (https://h.example/p)");
  EXPECT_EQ(status_error(599, "https://h.example/p"), "HTTP status server error (599) for url (https://h.example/p)");

  // Through a command: the service base as the page gave it, password included.
  const std::string error = device_status("http://photographer:hunter2@127.0.0.1:1", "key").error();
  EXPECT_EQ(error.rfind("error sending request for url (http://127.0.0.1:1/api/ingest/me): ", 0), 0u) << error;
  EXPECT_EQ(error.find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace pictrail::app
