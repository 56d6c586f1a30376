// AppState: the auto-uploader's managed state. Each field sits behind its own lock; no code holds two.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace pictrail::app {

class FolderWatcher;
struct WaitingPhoto;

struct AppState {
  std::mutex watcher_mutex;                // guards watcher and watch_stopped
  std::shared_ptr<FolderWatcher> watcher;  // the running watch; releasing it ends the watch
  // Set by stop_uploader: the stopped watch's photos that wait to settle, wait for their turn or wait on the
  // service end at once.
  std::shared_ptr<std::atomic<bool>> watch_stopped;

  std::mutex seen_mutex;                 // guards seen
  std::unordered_set<std::string> seen;  // paths already handed to an upload, compared exactly

  std::mutex waiting_mutex;  // guards waiting
  // The photos handed to an upload that has not ended yet, by path: where their writers' closes are noted.
  std::unordered_map<std::string, std::shared_ptr<WaitingPhoto>> waiting;
};

}  // namespace pictrail::app
