/*
 * The constructor settles the outcome once: either fd_ holds an open descriptor and error_ is 0,
 * or fd_ stays -1 and error_ says why. Moving from an object or calling release() leaves -1
 * behind, so the destructor closes only what is still owned.
 */
#include "base/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace pictrail {

RegularFile::RegularFile(const std::filesystem::path& path) {
  // O_NOCTTY keeps a terminal found at the path from becoming the process's controlling terminal.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error_ = errno;
    return;
  }
  if (::fstat(fd, &status_) != 0) {
    error_ = errno;
  } else if (S_ISDIR(status_.st_mode)) {
    error_ = EISDIR;
  } else if (!S_ISREG(status_.st_mode)) {
    error_ = k_not_regular;
  } else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error_ = errno;
  }
  // The error number was stored before this close, which may itself change errno.
  if (error_ != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_), status_(other.status_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    error_ = other.error_;
    status_ = other.status_;
  }
  return *this;
}

std::string RegularFile::error_text() const {
  return error_ == k_not_regular ? "not a regular file" : std::strerror(error_);
}

int RegularFile::release() { return std::exchange(fd_, -1); }

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace pictrail
