#include "base/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "base/testing/test_folder.h"

namespace pictrail {
namespace {

TEST(RegularFile, OpensOnlyRegularFilesAndNeverWaits) {
  TestFolder folder;
  const auto photo = folder.write("photo.jpg", "bytes");
  const auto fifo = folder.path() / "fifo.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // nobody writes to it: an ordinary open would wait for ever
  struct Case {
    std::filesystem::path path;
    int error;
    std::string text;
  } cases[] = {
      {photo, 0, ""},
      {fifo, RegularFile::k_not_regular, "not a regular file"},
      {"/dev/zero", RegularFile::k_not_regular, "not a regular file"},
      {folder.path(), EISDIR, "Is a directory"},
      {folder.path() / "missing.jpg", ENOENT, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    RegularFile file(c.path);
    EXPECT_EQ(file.is_open(), c.error == 0);
    EXPECT_EQ(file.error(), c.error);
    if (c.error != 0) {
      EXPECT_EQ(file.error_text(), c.text);
    }
  }

  RegularFile file(photo);
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(file.status().st_size, 5);
  char bytes[8];
  EXPECT_EQ(::read(file.fd(), bytes, sizeof bytes), 5);
  // Its own path names the file that was checked, even once another one is put in its place.
  std::filesystem::remove(photo);
  ASSERT_EQ(::mkfifo(photo.c_str(), 0600), 0);
  std::string read_again;
  std::getline(std::ifstream(descriptor_path(file.fd())), read_again);
  EXPECT_EQ(read_again, "bytes");
}

}  // namespace
}  // namespace pictrail
