#include "app/link/device_commands.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/dispatch.h"
#include "app/link/http_client.h"
#include "app/link/service_calls.h"
#include "fake_gallery/fake_gallery.h"
#include "shell/fake_shell.h"

namespace pictrail::app {
namespace {

using fake::FakeGallery;
using fake::Fault;
using shell::Json;

// A loopback port with nothing listening: connections to it are refused.
int refused_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t size = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  close(fd);
  return ntohs(addr.sin_port);
}

class DeviceCommandsTest : public ::testing::Test {
 protected:
  FakeGallery gallery;
  std::string key = gallery.device_key();
};

TEST(NormaliseBase, TrimsWhiteSpaceThenEveryTrailingSlash) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"https://h.example", "https://h.example"},
      {"  https://h.example///  ", "https://h.example"},
      {"\t\nhttps://h.example/\u00a0\u3000", "https://h.example"},
      {"https://h.example/api/", "https://h.example/api"},
      {"https://h.example/ /", "https://h.example/ "},  // white space is removed once, before the slashes
      {"   ", ""},
      {"///", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(normalise_base(c.in), c.out);
  }
}

TEST_F(DeviceCommandsTest, EachCommandSendsItsRequest) {
  const std::string server = "  " + gallery.base() + "//";
  auto status = device_status(server, key);
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status->label, "Studio PC");
  EXPECT_EQ(status->gallery, "Weddings");

  auto galleries = list_galleries(server, key);
  ASSERT_TRUE(galleries.ok()) << galleries.error();
  ASSERT_EQ(galleries->size(), 2u);
  EXPECT_EQ((*galleries)[1].id, "g-2");
  EXPECT_EQ((*galleries)[1].name, "Portraits");

  ASSERT_TRUE(rename_device(server, key, " Desk ").ok());
  EXPECT_EQ(gallery.label(), " Desk ");
  ASSERT_TRUE(rename_device(server, key, "").ok());
  ASSERT_TRUE(set_gallery(server, key, "g-2").ok());
  EXPECT_EQ(gallery.gallery_id(), "g-2");
  ASSERT_TRUE(sign_out(server, key).ok());
  EXPECT_TRUE(gallery.signed_out());

  auto requests = gallery.requests();
  ASSERT_EQ(requests.size(), 6u);
  const char* expected[][3] = {{"GET", "/api/ingest/me", ""},
                               {"GET", "/api/ingest/galleries", ""},
                               {"PATCH", "/api/ingest/me", R"({"label":" Desk "})"},
                               {"PATCH", "/api/ingest/me", R"({"label":""})"},
                               {"PATCH", "/api/ingest/me", R"({"galleryId":"g-2"})"},
                               {"DELETE", "/api/ingest/me", ""}};
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i].method, expected[i][0]);
    EXPECT_EQ(requests[i].target, expected[i][1]);
    EXPECT_EQ(requests[i].body, expected[i][2]);
    EXPECT_EQ(requests[i].header("authorization"), "Bearer " + key);
    if (requests[i].method == "PATCH") {
      EXPECT_EQ(requests[i].header("content-type"), "application/json");
    }
  }
}

TEST_F(DeviceCommandsTest, StatusFailuresGiveEachCommandsSentence) {
  for (const char* endpoint : {"me-get", "me-patch", "me-delete", "galleries"}) {
    gallery.fail(endpoint, Fault{.status = 503});
  }
  EXPECT_EQ(device_status(gallery.base(), key).error(), "Couldn't reach Pictrail.");
  EXPECT_EQ(list_galleries(gallery.base(), key).error(), "Couldn't load your galleries.");
  EXPECT_EQ(sign_out(gallery.base(), key).error(), "Couldn't sign out on Pictrail.");
  EXPECT_EQ(rename_device(gallery.base(), key, "x").error(), "Couldn't rename this device.");
  EXPECT_EQ(set_gallery(gallery.base(), key, "g-2").error(), "Couldn't switch gallery.");

  gallery.clear_faults();  // a key the service does not know: 401
  EXPECT_EQ(device_status(gallery.base(), "other").error(), "Couldn't reach Pictrail.");
  EXPECT_EQ(set_gallery(gallery.base(), "other", "g-2").error(), "Couldn't switch gallery.");
}

TEST(DeviceCommands, UnreachableOrUnformedRequestsGiveTheClientsText) {
  const std::string base = "http://127.0.0.1:" + std::to_string(refused_port());
  const std::string sending = "error sending request for url (" + base;
  EXPECT_EQ(device_status(base + "/", "k").error().rfind(sending + "/api/ingest/me): ", 0), 0u)
      << device_status(base, "k").error();
  EXPECT_EQ(list_galleries(base, "k").error().rfind(sending + "/api/ingest/galleries): ", 0), 0u);
  EXPECT_EQ(sign_out(base, "k").error().rfind(sending + "/api/ingest/me): ", 0), 0u);
  EXPECT_EQ(rename_device(base, "k", "x").error(), "Couldn't rename this device.");
  EXPECT_EQ(set_gallery(base, "k", "g").error(), "Couldn't switch gallery.");

  for (const char* server : {"", "  / ", "not a url", "ftp://h.example"}) {
    SCOPED_TRACE(server);
    EXPECT_EQ(device_status(server, "k").error().rfind("builder error", 0), 0u);
    EXPECT_EQ(list_galleries(server, "k").error().rfind("builder error", 0), 0u);
    EXPECT_EQ(sign_out(server, "k").error().rfind("builder error", 0), 0u);
    EXPECT_EQ(rename_device(server, "k", "x").error(), "Couldn't rename this device.");
    EXPECT_EQ(set_gallery(server, "k", "g").error(), "Couldn't switch gallery.");
  }
}

TEST_F(DeviceCommandsTest, AKeyThatCannotBeAHeaderIsNeverSent) {
  for (std::string bad : {key + "\r\nX-Evil: 1", key + "\n", std::string("a\0b", 3)}) {
    auto status = device_status(gallery.base(), bad);
    EXPECT_EQ(status.error(), "builder error");
    EXPECT_EQ(set_gallery(gallery.base(), bad, "g-2").error(), "Couldn't switch gallery.");
  }
  EXPECT_TRUE(gallery.requests().empty());
}

TEST_F(DeviceCommandsTest, AnswersThatAreNotJson) {
  for (const char* endpoint : {"me-get", "me-patch", "me-delete", "galleries"}) {
    gallery.fail(endpoint, Fault{.not_json = true});
  }
  EXPECT_EQ(device_status(gallery.base(), key).error(), "error decoding response body");
  EXPECT_EQ(list_galleries(gallery.base(), key).error(), "error decoding response body");
  // Their answers are not read.
  EXPECT_TRUE(sign_out(gallery.base(), key).ok());
  EXPECT_TRUE(rename_device(gallery.base(), key, "x").ok());
  EXPECT_TRUE(set_gallery(gallery.base(), key, "g").ok());
}

TEST_F(DeviceCommandsTest, MembersOfAnotherTypeAreLeftOut) {
  struct StatusCase {
    const char* answer;
    std::optional<std::string> label, gallery;
  } status_cases[] = {
      {R"({"label":7,"gallery":{"name":"Weddings"}})", std::nullopt, "Weddings"},
      {R"({"label":"Desk","gallery":"Weddings"})", "Desk", std::nullopt},
      {R"({"gallery":null})", std::nullopt, std::nullopt},
      {R"([1,2])", std::nullopt, std::nullopt},
  };
  for (const auto& c : status_cases) {
    SCOPED_TRACE(c.answer);
    gallery.fail("me-get", Fault{.status = 200, .body = c.answer});
    auto status = device_status(gallery.base(), key);
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status->label, c.label);
    EXPECT_EQ(status->gallery, c.gallery);
  }

  struct ListCase {
    const char* answer;
    size_t count;
  } list_cases[] = {
      {R"({"galleries":[{"id":"a","name":"A"},{"id":1,"name":"B"},"c",{"id":"d","name":"D"}]})", 2},
      {R"({"galleries":{"id":"a","name":"A"}})", 0},
      {R"({})", 0},
  };
  for (const auto& c : list_cases) {
    SCOPED_TRACE(c.answer);
    gallery.fail("galleries", Fault{.status = 200, .body = c.answer});
    auto galleries = list_galleries(gallery.base(), key);
    ASSERT_TRUE(galleries.ok()) << galleries.error();
    ASSERT_EQ(galleries->size(), c.count);
    if (c.count == 2) {
      EXPECT_EQ(to_json(*galleries), Json::parse(R"([{"id":"a","name":"A"},{"id":"d","name":"D"}])"));
    }
  }
}

TEST_F(DeviceCommandsTest, RedirectsToAnotherSchemeAreNotFollowed) {
  gallery.fail("me-get", Fault{.status = 302, .location = "file:///etc/passwd"});
  EXPECT_EQ(device_status(gallery.base(), key).error(),
            "error following redirect for url (" + gallery.base() + "/api/ingest/me)");
}

TEST_F(DeviceCommandsTest, CommandsReadTheirArgumentsAndAnswerThroughTheDispatcher) {
  shell::FakeApp handle;
  Runtime runtime;
  App app{handle, runtime};
  struct Case {
    const char* name;
    Json args;
    bool ok;
    Json value;  // result, or the error text as a string
  } cases[] = {
      {"device_status",
       {{"server", gallery.base()}, {"key", key}},
       true,
       Json{{"label", "Studio PC"}, {"gallery", "Weddings"}}},
      {"list_galleries",
       {{"server", gallery.base()}, {"key", key}},
       true,
       Json::parse(R"([{"id":"g-1","name":"Weddings"},{"id":"g-2","name":"Portraits"}])")},
      {"rename_device", {{"server", gallery.base()}, {"key", key}, {"label", "Desk"}}, true, nullptr},
      {"set_gallery",
       {{"server", gallery.base()}, {"key", "nope"}, {"galleryId", "g-2"}},
       false,
       "Couldn't switch gallery."},
      {"sign_out", {{"server", gallery.base()}}, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    shell::RecordedReply recorded;
    shell::Invocation invocation{c.name, c.args, recorded.reply()};
    ASSERT_TRUE(dispatch_command(invocation, app));
    ASSERT_TRUE(recorded.wait());
    EXPECT_EQ(recorded.state->ok, c.ok) << recorded.state->payload;
    if (c.ok) {
      EXPECT_EQ(Json::parse(recorded.state->payload), c.value);
    } else if (c.value.is_string()) {
      EXPECT_EQ(recorded.state->payload, c.value.get<std::string>());
    } else {
      EXPECT_NE(recorded.state->payload.find("`key`"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace pictrail::app
