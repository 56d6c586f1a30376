// FolderWatcher: a recursive folder-change watcher over inotify. It watches a folder with all its
// subfolders, including the ones created or moved in later, and calls back on a thread of its own
// ("folder-watch") with each change: its kind and the full paths it concerns, or a watch error.
//
// A folder that appears inside the tree (created, or moved in) is watched from then on; what it already
// holds when its watch begins is reported as found, so files written into a brand-new folder right away are
// not missed. When the watched folder itself is
// deleted or moved away, that is reported once and nothing is watched any more. Releasing the watcher ends
// the watch and joins its thread; the callback is never called after the destructor returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/result.h"

namespace pictrail::app {

enum class WatchKind {
  create,       // a file or folder was created
  rename_from,  // the old name of a rename (or a move out of a watched folder)
  rename_to,    // the new name of a rename (or a move into a watched folder)
  found,        // already there when the watch of its folder (created or moved in) began
  close_write,  // a writer closed the file
  modify,       // metadata changed
  remove,       // removed
  root_gone,    // the watched folder itself was deleted or moved away: watching has ended
  other,        // anything else
};

struct WatchEvent {
  WatchKind kind = WatchKind::other;
  std::vector<std::filesystem::path> paths;
};

// Called with each change, or with an error (for example when changes were lost in a burst too large for
// the kernel's queue). Must not release the watcher that calls it.
using WatchCallback = std::function<void(const Result<WatchEvent>&)>;

class FolderWatcher {
 public:
  // Starts the watcher's thread; nothing is watched yet.
  static Result<std::shared_ptr<FolderWatcher>> create(WatchCallback callback);
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Watches `root` and every folder below it. Fails with "Couldn't watch \"path\": cause" when the root
  // cannot be watched; a subfolder that cannot be watched is reported to the callback as an error.
  Status watch_recursive(const std::filesystem::path& root);

 private:
  FolderWatcher(int inotify_fd, int wake_fd, WatchCallback callback);
  void run();
  void handle_events(const char* buffer, size_t size);
  // Adds watches for `folder` and every folder below it; reports their contents as found when
  // `report_contents` (a folder that appeared while watching).
  void add_tree(const std::filesystem::path& folder, bool report_contents);
  void forget_tree(const std::filesystem::path& folder);
  void report(WatchKind kind, std::filesystem::path path);
  void report_error(std::string text);

  const int inotify_fd_;
  const int wake_fd_;  // eventfd that ends the thread
  WatchCallback callback_;

  std::mutex mutex_;                              // guards folders_ and root_
  std::map<int, std::filesystem::path> folders_;  // watch descriptor -> folder
  int root_ = -1;                                 // the watch descriptor of the watched folder

  // Folders moved away lately, by the cookie that pairs a move's two halves (watcher thread only): a folder
  // renamed inside the tree keeps its contents unreported, one moved in from outside reports them.
  std::vector<uint32_t> recent_folder_moves_;

  std::thread thread_;  // last: starts after the fields above exist
};

}  // namespace pictrail::app
