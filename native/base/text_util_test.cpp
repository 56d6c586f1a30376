/*
 * Pins down how the text helpers treat bytes outside ASCII: file names that are not valid UTF-8,
 * malformed sequences, and letters whose case must not be folded.
 */
#include "base/text_util.h"

#include <gtest/gtest.h>

namespace pictrail {
namespace {

TEST(TextUtil, FileNameOrFallback) {
  struct {
    const char* path;
    const char* fallback;
    const char* name;
  } cases[] = {
      {"/a/b/IMG 1.jpg", "?", "IMG 1.jpg"},
      {"/a/b/\xc3\xa9t\xc3\xa9.jpg", "?", "\xc3\xa9t\xc3\xa9.jpg"},
      {"/a/b/\xc3.jpg", "photo", "photo"},  // not UTF-8
      {"/", "photo", "photo"},
      {"", "?", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_name_or(c.path, c.fallback), c.name);
  }
}

TEST(TextUtil, LossyUtf8ReplacesEachBadByte) {
  EXPECT_EQ(lossy_utf8("/photos/IMG_1.jpg"), "/photos/IMG_1.jpg");
  EXPECT_EQ(lossy_utf8("caf\xc3\xa9"), "caf\xc3\xa9");
  // The literal is split because a hex escape takes in every hex digit after it: \xffb would be
  // read as one escape.
  EXPECT_EQ(lossy_utf8("a\xff"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(lossy_utf8("\xc3"), "\xEF\xBF\xBD");                                  // cut short
  // These bytes would encode U+D800, which UTF-8 forbids: three bad bytes give three U+FFFD, not
  // one.
  EXPECT_EQ(lossy_utf8("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
}

TEST(TextUtil, AsciiCaseFolding) {
  EXPECT_EQ(ascii_lower("IMG_0001.JPG"), "img_0001.jpg");
  EXPECT_EQ(ascii_lower("\xc3\x89T\xc3\x89"), "\xc3\x89t\xc3\x89");  // only ASCII letters change
  EXPECT_TRUE(equals_ignoring_case("Content-Length", "content-length"));
  EXPECT_FALSE(equals_ignoring_case("Content-Length", "Content-Lengths"));
  // The two cases of one accented letter stay different.
  EXPECT_FALSE(equals_ignoring_case("\xc3\x89", "\xc3\xa9"));
}

}  // namespace
}  // namespace pictrail
