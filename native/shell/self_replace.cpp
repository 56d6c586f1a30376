/*
 * Swaps a program file for new bytes through a temporary file in the same folder.
 * replace_file_atomically writes, sets the mode, syncs, reads back and verifies before it renames,
 * and NewFile cleans up on each early return. check_replaceable tests the user's rights
 * separately; the swap does not call it.
 */
#include "shell/self_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

namespace pictrail::shell {

namespace {

// Linux appends this to the target of /proc/self/exe once the running file's name has been
// unlinked.
constexpr std::string_view k_deleted_suffix = " (deleted)";

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For a file directly under the root, substr would give an empty folder name.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno) + "."; }

// Closes the descriptor and removes the new file unless it was renamed into place.
struct NewFile {
  std::string path;
  int fd = -1;
  bool placed = false;
  ~NewFile() {
    if (fd >= 0) close(fd);
    if (!placed && !path.empty()) unlink(path.c_str());
  }
};

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error(system_error("Couldn't write the update beside the application"));
    // write may take fewer bytes than it was given, so go on with the rest.
    bytes.remove_prefix(size_t(n));
  }
  return {};
}

Status read_back(int fd, std::string& out) {
  out.clear();
  // Writing left the offset at the end, where a read would find nothing.
  if (lseek(fd, 0, SEEK_SET) != 0) return Error(system_error("Couldn't read back the written update"));
  std::vector<char> chunk(1 << 20);
  for (;;) {
    ssize_t n = read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error(system_error("Couldn't read back the written update"));
    if (n == 0) return {};
    out.append(chunk.data(), size_t(n));
  }
}

}  // namespace

const std::string& application_path() {
  static const std::string path = [] {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink adds no terminating null, so the string's length comes from n.
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return n > 0 ? std::string(buffer.data(), size_t(n)) : std::string("/proc/self/exe");
  }();
  return path;
}

Status check_replaceable(const std::string& path) {
  const std::string cannot = "This copy of Pictrail can't update itself: ";
  const std::string instead = " Update it the way it was installed, for example with the system's package manager.";
  if (path.empty() || path.front() != '/' || std::string_view(path).ends_with(k_deleted_suffix)) {
    return Error(cannot + "its program file was replaced or removed while it ran. Start it again first.");
  }
  std::string folder = folder_of(path);
  struct stat file {
  }, dir{};
  if (stat(path.c_str(), &file) != 0 || stat(folder.c_str(), &dir) != 0) {
    return Error(cannot + system_error(path));
  }
  // In a sticky folder, write access to the folder is not enough to rename over another user's
  // file.
  bool sticky_other = (dir.st_mode & S_ISVTX) && file.st_uid != geteuid() && geteuid() != 0;
  // AT_EACCESS tests the effective user, the one the later file calls run as.
  if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0 ||
      faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 || sticky_other) {
    return Error(cannot + path + " can't be changed by this user." + instead);
  }
  return {};
}

Status replace_file_atomically(const std::string& path, std::string_view bytes,
                               const std::function<Status(std::string_view written)>& verify) {
  struct stat old {};
  if (stat(path.c_str(), &old) != 0) return Error(system_error("Couldn't find the application at " + path));
  std::string folder = folder_of(path);
  std::string name = path.substr(path.rfind('/') + 1);

  NewFile fresh;
  // The same folder means the same file system, which rename requires. mkostemp replaces the
  // XXXXXX in place.
  std::string pattern = folder + "/." + name + ".update-XXXXXX";
  fresh.fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fresh.fd < 0) return Error(system_error("Couldn't write the update beside the application in " + folder));
  // Set only once the file exists, so that the destructor never unlinks the bare pattern.
  fresh.path = pattern;
  if (Status s = write_all(fresh.fd, bytes); !s) return s;
  // mkostemp gives access to the owner alone, so the old permissions, execute bits included, are
  // copied. The sync comes before the rename so that the new name can't point to content that
  // never reached the disk.
  if (fchmod(fresh.fd, old.st_mode & 0777) != 0 || fsync(fresh.fd) != 0) {
    return Error(system_error("Couldn't write the update beside the application"));
  }
  std::string written;
  if (Status s = read_back(fresh.fd, written); !s) return s;
  if (Status s = verify(written); !s) return s;
  close(fresh.fd);
  // Keeps the destructor from closing the same number again, which may belong to another file by
  // then.
  fresh.fd = -1;

  if (rename(fresh.path.c_str(), path.c_str()) != 0) {
    return Error(system_error("Couldn't put the update in place of " + path));
  }
  fresh.placed = true;
  // Make the rename itself last: a crash now leaves either file whole, never neither.
  int dir_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here is not reported, as the new file is already in place.
  if (dir_fd >= 0) {
    fsync(dir_fd);
    close(dir_fd);
  }
  return {};
}

}  // namespace pictrail::shell
