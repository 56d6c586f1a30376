/*
 * Checks both base64 alphabets and the percent encoding against fixed expected strings.
 */
#include "app/link/web_encoding.h"

#include <gtest/gtest.h>

namespace pictrail::app {
namespace {

// The lengths 0 to 3 cover each padding case. The bytes FB FF BF give the indexes 62, 63, 62, 63,
// where the alphabets differ.
TEST(WebEncoding, Base64BothAlphabets) {
  struct {
    std::string bytes;
    const char* standard;
    const char* url;
  } cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"\xfb\xff\xbf", "+/+/", "-_-_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.standard);
    EXPECT_EQ(base64_standard(c.bytes), c.standard);
    EXPECT_EQ(base64url(c.bytes), c.url);
  }
}

TEST(WebEncoding, PercentEncodingKeepsOnlyUnreserved) {
  EXPECT_EQ(percent_encode("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(percent_encode("a b/c?d&e=\xc3\xa9"), "a%20b%2Fc%3Fd%26e%3D%C3%A9");
  EXPECT_EQ(path_segment("."), "%2E");
  // Inner dots may stay, since the encoded slashes keep ".." from being a segment.
  EXPECT_EQ(path_segment("a/../b"), "a%2F..%2Fb");
}

}  // namespace
}  // namespace pictrail::app
