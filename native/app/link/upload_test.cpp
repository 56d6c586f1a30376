/*
 * Runs upload_photo against a fake gallery that records each request and can be told to misbehave
 * at a chosen endpoint. A typical test writes a patterned file, arms a fault or setting, uploads,
 * then compares the order of endpoints, the bodies and the stored object with what it expects.
 * Tests that loop over cases share one gallery, so they clear its requests or faults at the start
 * of a round. The last two tests need no server: they call mime_for_extension and
 * read_upload_session directly.
 */
#include "app/link/upload.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "app/link/web_encoding.h"
#include "app/testing/temp_dir.h"
#include "fake_gallery/fake_gallery.h"

namespace pictrail::app {
namespace {

using fake::FakeGallery;
using fake::Fault;
using fake::RecordedRequest;
using shell::Json;

// The order of the members matters: config is initialised from gallery.base() and
// gallery.device_key(), so gallery has to be declared, and so constructed, before it.
class UploadTest : public ::testing::Test {
 protected:
  FakeGallery gallery;
  TempDir dir;
  Config config{gallery.base(), gallery.device_key(), ""};

  // The size is also the seed of the pattern, so a test can rebuild the expected bytes from the
  // size alone. Calling it again with the same name writes that path anew, which puts a file
  // changed by an earlier round back to its first state.
  std::filesystem::path photo(const std::string& name, size_t size) {
    auto path = dir / name;
    write_file(path, pattern_bytes(size, static_cast<unsigned>(size)));
    return path;
  }
  std::vector<std::string> endpoints() {
    std::vector<std::string> out;
    for (const auto& r : gallery.requests()) out.push_back(r.endpoint);
    return out;
  }
};

// The sizes sit on both sides of the part boundary. An empty file still sends one part, 8388608
// bytes fill exactly one, and 8388609 bytes need a second part of a single byte.
TEST_F(UploadTest, SendsEveryByteInEightMebibyteParts) {
  struct Case {
    size_t size;
    size_t parts;
  } cases[] = {{0, 1}, {k_part_size, 1}, {k_part_size + 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    gallery.clear_requests();
    auto path = photo("IMG_" + std::to_string(c.size) + ".JPG", c.size);
    ASSERT_TRUE(upload_photo(path, config).ok());

    auto objects = gallery.objects();
    ASSERT_FALSE(objects.empty());
    EXPECT_TRUE(objects.back().bytes == pattern_bytes(c.size, static_cast<unsigned>(c.size)));
    EXPECT_EQ(objects.back().name, path.filename().string());
    EXPECT_EQ(objects.back().type, "image/jpeg");

    // Signing and sending alternate because parts go strictly one after the other. For two parts
    // the list is create, sign, part, sign, part, complete.
    std::vector<std::string> expected{"create"};
    for (size_t i = 0; i < c.parts; ++i) {
      expected.push_back("sign");
      expected.push_back("part");
    }
    expected.push_back("complete");
    ASSERT_EQ(endpoints(), expected);

    auto requests = gallery.requests();
    // Compared as text, not as parsed JSON, so this also fixes the order of the members and the
    // absence of spaces.
    EXPECT_EQ(requests[0].body, R"({"name":")" + path.filename().string() + R"(","partSize":8388608,"size":)" +
                                    std::to_string(c.size) + R"(,"type":"image/jpeg"})");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer " + gallery.device_key());
    // Starts at 1 because only the create request may carry the device key; the sign, part and
    // complete requests must go out without it.
    for (size_t i = 1; i < requests.size(); ++i) {
      SCOPED_TRACE(requests[i].target);
      EXPECT_FALSE(requests[i].has_header("authorization"));
    }
    // The part PUTs carry only the client's standard headers.
    for (const auto& r : gallery.requests_to("part")) {
      for (const auto& [name, value] : r.headers) {
        EXPECT_TRUE(name == "host" || name == "accept" || name == "content-length") << name;
      }
    }
    Json sign = requests[1].json();
    EXPECT_EQ(sign["partNumber"], 1);
    EXPECT_EQ(sign.size(), 4u);
    Json complete = requests.back().json();
    ASSERT_EQ(complete["parts"].size(), c.parts);
    // Part numbers count from 1, so the last entry, at index parts - 1, holds the number of parts.
    EXPECT_EQ(complete["parts"][c.parts - 1]["PartNumber"], c.parts);
    EXPECT_EQ(requests.back().body.find(R"({"key":)"), 0u);  // members in byte order: key, parts, token, uploadId
  }
  // Requests are cleared at the top of each round, so those of the 8388609-byte case are still
  // here: its last part is the one byte past 8 MiB.
  EXPECT_EQ(gallery.requests_to("part").back().body_size, 1u);
}

// The file of 16777221 bytes makes three parts. The create answer brings one URL, which serves
// part 1, so signing begins with part number 2 and happens twice.
TEST_F(UploadTest, ReadyMadePartUrlsAreUsedFirstThenPartsAreSigned) {
  gallery.set_part_urls_in_create(1);
  auto path = photo("three.png", 2 * k_part_size + 5);
  ASSERT_TRUE(upload_photo(path, config).ok());
  EXPECT_EQ(endpoints(), (std::vector<std::string>{"create", "part", "sign", "part", "sign", "part", "complete"}));
  EXPECT_EQ(gallery.requests_to("sign")[0].json()["partNumber"], 2);
  EXPECT_TRUE(gallery.objects().back().bytes == pattern_bytes(2 * k_part_size + 5, 2 * k_part_size + 5));
  EXPECT_EQ(gallery.objects().back().type, "image/png");
}

// Left as they are, "?" and "#" in the id would end the path early and the request would reach
// another endpoint. The stored object shows that the fake gets the original id back after
// decoding.
TEST_F(UploadTest, AGalleryIdIsSentAsOnePathSegment) {
  gallery.set_gallery_id("wed dings?x=1#top");
  ASSERT_TRUE(upload_photo(photo("a.jpg", 10), config).ok());
  EXPECT_EQ(gallery.requests_to("sign")[0].target, "/api/galleries/wed%20dings%3Fx%3D1%23top/uploads/sign");
  EXPECT_EQ(gallery.objects().back().gallery_id, "wed dings?x=1#top");
  EXPECT_EQ(path_segment(".."), "%2E%2E");
  EXPECT_EQ(path_segment("g.1"), "g.1");
  EXPECT_EQ(path_segment(""), "");
}

// The file has three parts, and skip = 1 lets the first through so that the fault hits the second.
// This shows that a failure in the middle stops the loop.
TEST_F(UploadTest, AFailedPartEndsTheUploadWithTheClientsText) {
  const auto path = photo("big.jpg", 2 * k_part_size + 1);
  struct Case {
    const char* name;
    Fault fault;
    std::string error_prefix;
  } cases[] = {
      {"refused", Fault{.status = 500, .skip = 1}, "HTTP status server error (500 Internal Server Error) for url ("},
      {"dropped", Fault{.drop = true, .skip = 1}, "error sending request for url ("},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    gallery.clear_requests();
    gallery.fail("part", c.fault);
    auto status = upload_photo(path, config);
    ASSERT_FALSE(status.ok());
    const std::string part_url = gallery.base() + "/parts/";
    // rfind with position 0 finds a match only at the very start, so this is a prefix test. The
    // rest of the URL differs from upload to upload.
    EXPECT_EQ(status.error().rfind(c.error_prefix + part_url, 0), 0u) << status.error();
    // The signature in a signed URL's query grants access to the part, so it must not leak into an
    // error text.
    EXPECT_EQ(status.error().find("sig="), std::string::npos) << status.error();
    EXPECT_EQ(gallery.requests_to("part").size(), 2u);  // part 3 and the complete request are never sent
    EXPECT_TRUE(gallery.requests_to("complete").empty());
  }
}

// An ETag goes back byte for byte, here with its weak prefix, inner quotes and double space. A
// missing one, or one with bytes outside ASCII, is sent as an empty string; the upload still goes
// on to complete, and the fake's 400 is what ends it.
TEST_F(UploadTest, ETagsAreKeptAsSentOrLeftEmpty) {
  gallery.fail("part", Fault{.etag = "W/\"abc\"  x"});
  ASSERT_TRUE(upload_photo(photo("a.jpg", 3), config).ok());  // the fake checks the ETag it gave
  EXPECT_EQ(gallery.requests_to("complete")[0].json()["parts"][0]["ETag"], "W/\"abc\"  x");

  for (auto fault : {Fault{.no_etag = true}, Fault{.etag = "\"caf\xc3\xa9\""}}) {
    gallery.clear_requests();
    gallery.fail("part", fault);
    auto status = upload_photo(photo("a.jpg", 3), config);
    EXPECT_EQ(status.error(), "HTTP status client error (400 Bad Request) for url (" + gallery.base() +
                                  "/api/galleries/g-1/uploads/complete)");
    EXPECT_EQ(gallery.requests_to("complete")[0].json()["parts"][0]["ETag"], "");
  }
}

// The photo of 3 bytes is a single part, so each row breaks exactly one step of a short upload.
// The rows with file: and ftp: URLs show that a URL from the service, or a redirect, cannot lead
// the client to another scheme.
TEST_F(UploadTest, AnswersWithoutWhatTheUploadNeeds) {
  struct Case {
    const char* endpoint;
    Fault fault;
    std::string error;
  } cases[] = {
      {"create", Fault{.status = 200, .body = R"({"uploadId":"u","token":"t"})"}, "no key"},
      {"create", Fault{.status = 200, .body = R"({"key":"a/b","uploadId":"u"})"}, "no token"},
      {"create", Fault{.status = 200, .body = R"({"key":"ab","uploadId":"u","token":"t"})"}, "bad key"},
      {"create", Fault{.not_json = true}, "error decoding response body"},
      {"create", Fault{.status = 401},
       "HTTP status client error (401 Unauthorized) for url (" + config.server + "/api/ingest/uploads/create)"},
      {"sign", Fault{.status = 200, .body = R"({"url":5})"}, "no url"},
      {"sign", Fault{.not_json = true}, "error decoding response body"},
      {"create",
       Fault{.status = 200, .body = R"({"key":"a/b","uploadId":"u","token":"t","partUrls":["file:///etc/passwd"]})"},
       "builder error for url (file:///etc/passwd)"},
      {"sign", Fault{.status = 200, .body = R"({"url":"ftp://h.example/p?sig=1"})"},
       "builder error for url (ftp://h.example/p)"},
      {"part", Fault{.status = 307, .location = "file:///etc/passwd"},
       "error following redirect for url (" + gallery.base() + "/parts/"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Drops what the row before armed, so that a row meets only its own fault.
    gallery.clear_faults();
    gallery.fail(c.endpoint, c.fault);
    auto status = upload_photo(photo("a.jpg", 3), config);
    // Only the start is compared, because the redirect row's text goes on with the part's own URL.
    EXPECT_EQ(status.error().substr(0, c.error.size()), c.error);
  }
}

TEST_F(UploadTest, RequestsThatCannotBeMadeFailBeforeSending) {
  auto missing = upload_photo(dir / "gone.jpg", config);
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  // A FIFO where the photo was is refused at once: opening it would wait for a writer for ever.
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
  EXPECT_EQ(upload_photo(dir / "fifo.jpg", config).error(), "not a regular file");
  EXPECT_EQ(upload_photo(dir.path(), config).error(), "Is a directory (os error 21)");

  Config bad_key = config;
  // A line break inside the key would begin a new header line, so building the request has to
  // fail.
  bad_key.key = "key\r\nX-Injected: 1";
  EXPECT_EQ(upload_photo(photo("a.jpg", 3), bad_key).error(), "builder error");
  // Covers all four failed calls above: none of them got as far as the create request.
  EXPECT_TRUE(gallery.requests().empty());

  // The base is used as given: a trailing slash doubles the slash before "api".
  Config slash = config;
  slash.server += "/";
  auto status = upload_photo(photo("a.jpg", 3), slash);
  EXPECT_EQ(gallery.requests().at(0).target, "//api/ingest/uploads/create");
  EXPECT_FALSE(status.ok());
}

// Holding the part's answer keeps the upload open while the file changes. The replacement has the
// same 1000 bytes in length, so comparing sizes alone would not notice it.
TEST_F(UploadTest, AFileThatChangesWhileItIsSentIsNotCompleted) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
  } cases[] = {
      {"written to", [](const auto& path) { std::ofstream(path, std::ios::app) << "more"; }},
      {"replaced",
       [this](const auto& path) {
         write_file(dir / "other.jpg", pattern_bytes(1000, 9));
         std::filesystem::rename(dir / "other.jpg", path);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gallery.clear_requests();
    gallery.fail("part", Fault{.hold = true});
    const auto path = photo("changing.jpg", 1000);
    // upload_photo blocks until the upload ends, so it runs on another thread while this one
    // changes the file and then releases the answer.
    auto sent = std::async(std::launch::async, [&] { return upload_photo(path, config); });
    while (gallery.requests_to("part").empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    c.change(path);
    gallery.release_held();
    EXPECT_EQ(sent.get().error(), k_changed_while_sent);
    EXPECT_TRUE(gallery.requests_to("complete").empty());
  }
  EXPECT_TRUE(gallery.objects().empty());
}

// The byte 0xFF occurs in no valid UTF-8 text. The type follows the substitute name, so it is
// image/jpeg although the file on disk ends in .png.
TEST_F(UploadTest, ANameThatIsNotUtf8IsSentAsPhotoJpg) {
  ASSERT_TRUE(upload_photo(photo("bad\xff.png", 4), config).ok());
  EXPECT_EQ(gallery.objects().back().name, "photo.jpg");
  EXPECT_EQ(gallery.objects().back().type, "image/jpeg");
}

// Edge cases: "x.tar.gz" is judged by "gz" alone, "png" has no dot and counts whole, and "a."
// leaves an empty text, which has no type of its own.
TEST(MimeForExtension, LooksUpTheTextAfterTheLastDot) {
  struct Case {
    const char* name;
    const char* type;
  } cases[] = {
      {"a.JPEG", "image/jpeg"}, {"a.jpg", "image/jpeg"},  {"x.tar.gz", "application/octet-stream"},
      {".heic", "image/heic"},  {"png", "image/png"},     {"a.TIF", "image/tiff"},
      {"a.webp", "image/webp"}, {"a.heif", "image/heif"}, {"a.", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mime_for_extension(c.name), c.type);
  }
}

// A member of the wrong type counts as missing, as with the key 1. The key "a/g" has no second
// slash, so the id runs to its end, and "a/" gives an empty id without an error. A partUrls that
// is not an array yields no URLs.
TEST(ReadUploadSession, ChecksMembersInOrderAndTakesTheGalleryId) {
  struct Case {
    const char* answer;
    std::string error;
    std::string gallery;
    std::vector<std::string> urls;
  } cases[] = {
      {R"({})", "no key", "", {}},
      {R"({"key":1,"token":"t"})", "no key", "", {}},
      {R"({"key":"a/b"})", "no uploadId", "", {}},
      {R"({"key":"a/b","uploadId":"u"})", "no token", "", {}},
      {R"({"key":"ab","uploadId":"u","token":"t"})", "bad key", "", {}},
      {R"({"key":"a/g/c/d","uploadId":"u","token":"t"})", "", "g", {}},
      {R"({"key":"a/g","uploadId":"u","token":"t"})", "", "g", {}},
      {R"({"key":"a/","uploadId":"u","token":"t","partUrls":"x"})", "", "", {}},
      {R"({"key":"a/b/c","uploadId":"u","token":"t","partUrls":[null,"u2",3,"u3"]})", "", "b", {"u2", "u3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto session = read_upload_session(Json::parse(c.answer));
    // A successful result has an empty error text, so one comparison serves both kinds of row.
    EXPECT_EQ(session.error(), c.error);
    if (session.ok()) {
      EXPECT_EQ(session->gallery_id, c.gallery);
      EXPECT_EQ(session->part_urls, c.urls);
    }
  }
}

}  // namespace
}  // namespace pictrail::app
