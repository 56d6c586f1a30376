#include "engine/file_bytes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/regular_file.h"

namespace pictrail::engine {

namespace {

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

std::string system_text(int error) { return std::strerror(error); }

}  // namespace

Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path, uint64_t max_bytes) {
  RegularFile file(path);
  if (!file.is_open()) return Error(quoted(path) + ": " + file.error_text());
  const auto size = static_cast<uint64_t>(file.status().st_size);
  if (size > max_bytes) {
    return Error(quoted(path) + ": the file is too large (" + std::to_string(size) + " bytes)");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t done = 0;
  // Read to the end of the file rather than to the size seen: a file that shrinks meanwhile gives what is
  // there, one that grows gives the size seen.
  while (done < bytes.size()) {
    const ssize_t n = ::read(file.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error(quoted(path) + ": " + system_text(errno));
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

}  // namespace pictrail::engine
