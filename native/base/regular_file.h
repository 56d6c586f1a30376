// Opening a file that is to be read whole: a photo, a preview source, an upload.
//
// A FIFO or a device where a photo was expected (dropped into a folder, or swapped in after the folder was
// listed) would block an ordinary open or read for ever. RegularFile opens without waiting (O_NONBLOCK),
// requires a regular file from fstat, and only then hands out a descriptor that reads as usual.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace pictrail {

class RegularFile {
 public:
  // error() when the path names something that is neither a regular file nor a folder.
  static constexpr int k_not_regular = -1;

  explicit RegularFile(const std::filesystem::path& path);
  ~RegularFile();
  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Why it is not open: the system's error number (EISDIR for a folder), or k_not_regular.
  int error() const { return error_; }
  // The system's description of error(), or "not a regular file".
  std::string error_text() const;
  // The file as fstat saw it when it was opened.
  const struct stat& status() const { return status_; }
  // Hands the descriptor over to the caller, who closes it.
  int release();

 private:
  int fd_ = -1;
  int error_ = 0;
  struct stat status_ {};
};

// A path that names the file open as `fd` for as long as it stays open, for libraries that open files by
// path themselves: whatever is put at the file's own path meanwhile, they read the file that was checked.
std::string descriptor_path(int fd);

}  // namespace pictrail
