/*
 * Checks the filtering, order and percent-decoding of local_paths_from_uris on one mixed list.
 */
#include "shell/drop_paths.h"

#include <gtest/gtest.h>

namespace pictrail::shell {
namespace {

TEST(DropPaths, KeepsLocalFilesInOrder) {
  std::vector<std::string> uris = {
      "file:///home/me/Shoots/Wedding%202024",
      "https://example.com/photo.jpg",
      "file:///home/me/%C3%A9t%C3%A9/IMG_0001.CR3",
      "file://otherhost/share/x.jpg",
      "file://localhost/tmp/y.jpg",
      "not a uri",
      "",
  };
  // Three of the seven inputs survive. "%C3%A9" decodes to the two UTF-8 bytes of one accented
  // letter.
  std::vector<std::string> expected = {"/home/me/Shoots/Wedding 2024", "/home/me/\xC3\xA9t\xC3\xA9/IMG_0001.CR3",
                                       "/tmp/y.jpg"};
  EXPECT_EQ(local_paths_from_uris(uris), expected);
  EXPECT_TRUE(local_paths_from_uris({}).empty());
}

}  // namespace
}  // namespace pictrail::shell
