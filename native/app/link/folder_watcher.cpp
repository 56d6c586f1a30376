#include "app/link/folder_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/thread_name.h"

namespace pictrail::app {

namespace {

// What each watched folder reports. Only closed writes stand for data changes: a copy would otherwise
// report every block it writes.
constexpr uint32_t k_mask = IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE |
                            IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;
// What ends the watch when it happens to the watched folder itself.
constexpr uint32_t k_root_gone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

std::string os_error_text(int code) {
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

Result<std::shared_ptr<FolderWatcher>> FolderWatcher::create(WatchCallback callback) {
  int inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_fd < 0) return Error("Couldn't start watching: " + os_error_text(errno));
  int wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0) {
    int code = errno;
    ::close(inotify_fd);
    return Error("Couldn't start watching: " + os_error_text(code));
  }
  return std::shared_ptr<FolderWatcher>(new FolderWatcher(inotify_fd, wake_fd, std::move(callback)));
}

FolderWatcher::FolderWatcher(int inotify_fd, int wake_fd, WatchCallback callback)
    : inotify_fd_(inotify_fd), wake_fd_(wake_fd), callback_(std::move(callback)), thread_([this] { run(); }) {}

FolderWatcher::~FolderWatcher() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(wake_fd_, &one, sizeof one);
  thread_.join();
  ::close(inotify_fd_);
  ::close(wake_fd_);
}

Status FolderWatcher::watch_recursive(const std::filesystem::path& root) {
  int wd = inotify_add_watch(inotify_fd_, root.c_str(), k_mask);
  if (wd < 0) return Error("Couldn't watch \"" + root.string() + "\": " + os_error_text(errno));
  {
    std::lock_guard lock(mutex_);
    folders_[wd] = root;
    root_ = wd;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(root, ec)) add_tree(root, false);
  return {};
}

void FolderWatcher::add_tree(const std::filesystem::path& folder, bool report_contents) {
  std::error_code ec;
  int wd = inotify_add_watch(inotify_fd_, folder.c_str(), k_mask | IN_ONLYDIR);
  if (wd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      report_error("Couldn't watch \"" + folder.string() + "\": " + os_error_text(errno));
    }
    return;
  }
  {
    std::lock_guard lock(mutex_);
    folders_[wd] = folder;
  }
  // Entries that arrived before the watch began are reported (when asked) so that nothing written into a
  // new folder in its first moments is missed; subfolders get their own watch the same way.
  for (std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    bool is_folder = it->is_directory(type_ec) && !it->is_symlink(type_ec);
    if (report_contents) report(WatchKind::found, it->path());
    if (is_folder) add_tree(it->path(), report_contents);
  }
}

void FolderWatcher::forget_tree(const std::filesystem::path& folder) {
  std::vector<int> gone;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [wd, path] : folders_) {
      auto [end_of_folder, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
      if (end_of_folder == folder.end()) gone.push_back(wd);
    }
    for (int wd : gone) folders_.erase(wd);
  }
  for (int wd : gone) inotify_rm_watch(inotify_fd_, wd);
}

void FolderWatcher::report(WatchKind kind, std::filesystem::path path) {
  WatchEvent event{kind, {std::move(path)}};
  callback_(Result<WatchEvent>(std::move(event)));
}

void FolderWatcher::report_error(std::string text) { callback_(Result<WatchEvent>(Error(std::move(text)))); }

void FolderWatcher::run() {
  set_current_thread_name("folder-watch");
  alignas(inotify_event) char buffer[64 * 1024];
  pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      report_error("Watching stopped: " + os_error_text(errno));
      return;
    }
    if (fds[1].revents) return;
    ssize_t size = ::read(inotify_fd_, buffer, sizeof buffer);
    if (size < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      report_error("Watching stopped: " + os_error_text(errno));
      return;
    }
    handle_events(buffer, static_cast<size_t>(size));
  }
}

void FolderWatcher::handle_events(const char* buffer, size_t size) {
  for (size_t at = 0; at < size;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
    at += sizeof(inotify_event) + event->len;

    if (event->mask & IN_Q_OVERFLOW) {
      report_error("Too many changes at once: some were missed.");
      continue;
    }
    std::filesystem::path folder;
    bool is_root = false;
    {
      std::lock_guard lock(mutex_);
      auto it = folders_.find(event->wd);
      if (it == folders_.end()) continue;
      folder = it->second;
      is_root = event->wd == root_;
      if (event->mask & IN_IGNORED) {
        folders_.erase(it);
        continue;
      }
    }
    const std::filesystem::path path = event->len > 0 ? folder / event->name : folder;
    const bool is_folder = event->mask & IN_ISDIR;

    if (is_root && event->len == 0 && (event->mask & k_root_gone)) {
      // The watched folder was deleted or moved: later paths would name nothing, or the wrong place.
      std::vector<int> all;
      {
        std::lock_guard lock(mutex_);
        for (const auto& entry : folders_) all.push_back(entry.first);
        folders_.clear();
        root_ = -1;
      }
      for (int wd : all) inotify_rm_watch(inotify_fd_, wd);
      report(WatchKind::root_gone, path);
      continue;
    }
    if (event->mask & IN_CREATE) {
      report(WatchKind::create, path);
      if (is_folder) add_tree(path, true);
    } else if (event->mask & IN_MOVED_TO) {
      report(WatchKind::rename_to, path);
      if (is_folder) {
        auto moved = std::find(recent_folder_moves_.begin(), recent_folder_moves_.end(), event->cookie);
        bool renamed_inside = moved != recent_folder_moves_.end();
        if (renamed_inside) recent_folder_moves_.erase(moved);
        add_tree(path, !renamed_inside);
      }
    } else if (event->mask & IN_MOVED_FROM) {
      // A folder moved away (or renamed) is watched again under its new name if that is inside the tree.
      if (is_folder) {
        forget_tree(path);
        recent_folder_moves_.push_back(event->cookie);
        if (recent_folder_moves_.size() > 64) recent_folder_moves_.erase(recent_folder_moves_.begin());
      }
      report(WatchKind::rename_from, path);
    } else if (event->mask & IN_CLOSE_WRITE) {
      report(WatchKind::close_write, path);
    } else if (event->mask & IN_ATTRIB) {
      report(WatchKind::modify, path);
    } else if (event->mask & (IN_DELETE | IN_DELETE_SELF)) {
      report(WatchKind::remove, path);
    } else {
      report(WatchKind::other, path);
    }
  }
}

}  // namespace pictrail::app
