// AppState: the auto-uploader's managed state. Two fields, each behind its own lock; no code holds both.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

namespace pictrail::app {

class FolderWatcher;

struct AppState {
  std::mutex watcher_mutex;                // guards watcher
  std::shared_ptr<FolderWatcher> watcher;  // the running watch; releasing it ends the watch

  std::mutex seen_mutex;                 // guards seen
  std::unordered_set<std::string> seen;  // paths already handed to an upload, compared exactly
};

}  // namespace pictrail::app
