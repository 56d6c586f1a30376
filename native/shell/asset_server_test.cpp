/*
 * Checks asset serving and brotli decoding against streams made here with the brotli encoder, so
 * the expected bodies are simply the plain strings. The fixture holds a table of two good files
 * and one corrupt entry, which the serving tests query by path. The last test calls the decoder
 * directly with whole, cut and extended streams.
 */
#include "shell/asset_server.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pictrail::shell {
namespace {

std::string compress(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
  // Goes in as the buffer's capacity and comes back as the compressed length, to which the buffer
  // is then cut.
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

class AssetServer : public ::testing::Test {
 protected:
  // Large and repetitive enough that the output outgrows the decoder's first guess several times.
  std::string big = std::string(300000, 'a') + "end";
  std::string page = "<!doctype html><title>x</title>";
  // Members initialise in declaration order, so the plain strings must stay above their compressed
  // forms, and those above the table's entries.
  std::string stored_page = compress(page);
  // A run this long packs very small: from a 20-byte stream the decoder would start at 20 * 4 +
  // 256 = 336 bytes and double ten times to hold 300003.
  std::string stored_big = compress(big);
  std::string broken = "\x01\x02not brotli";
  std::vector<embedded::EmbeddedFile> entries = {
      {"/index.html", stored_page},
      {"/assets/main-abc.js", stored_big},
      {"/broken.css", broken},
  };
  embedded::EmbeddedTable table{entries.data(), entries.size()};
};

TEST_F(AssetServer, ServesDecompressedFilesWithTheirType) {
  struct Case {
    const char* path;
    const std::string* body;
    const char* type;
  } cases[] = {
      {"/index.html", &page, "text/html; charset=utf-8"},
      {"/", &page, "text/html; charset=utf-8"},
      {"", &page, "text/html; charset=utf-8"},
      {"/assets/main-abc.js", &big, "text/javascript; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    SchemeResponse response = serve_asset(table, c.path);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, *c.body);
    // Stops the test here if there are no headers, before the first one is indexed.
    ASSERT_GE(response.headers.size(), 1u);
    EXPECT_EQ(response.headers[0].first, "Content-Type");
    EXPECT_EQ(response.headers[0].second, c.type);
    // Only pages carry the policy.
    const bool page = std::string_view(c.type).starts_with("text/html");
    ASSERT_EQ(response.headers.size(), page ? 2u : 1u);
    if (page) EXPECT_EQ(response.headers[1].first, "Content-Security-Policy");
  }
}

TEST_F(AssetServer, AnythingElseIsAnEmpty404) {
  // Lookup is exact: case, a missing leading slash and ".." are not normalised. "/broken.css" is
  // in the table and gets its 404 from the failed decompression instead.
  for (const char* path :
       {"/missing.js", "/INDEX.HTML", "/index.html/", "index.html", "/assets/", "/broken.css", "/../index.html"}) {
    SCOPED_TRACE(path);
    SchemeResponse response = serve_asset(table, path);
    EXPECT_EQ(response.status, 404);
    EXPECT_TRUE(response.headers.empty());
    EXPECT_TRUE(response.body.empty());
  }
}

TEST(Brotli, RejectsTruncatedAndTrailingData) {
  std::string stored = compress("hello, hello, hello");
  EXPECT_EQ(*brotli_decompress(stored), "hello, hello, hello");
  // The cut stream leaves the decoder asking for input; the extended one decodes fully but leaves
  // one byte unread.
  EXPECT_FALSE(brotli_decompress(stored.substr(0, stored.size() - 2)).ok());
  EXPECT_FALSE(brotli_decompress(stored + "x").ok());
  EXPECT_EQ(*brotli_decompress(compress("")), "");
}

}  // namespace
}  // namespace pictrail::shell
