#include "app/link/auto_upload.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>

#include "app/link/upload.h"
#include "base/text_util.h"

namespace pictrail::app {

namespace {

using shell::Json;
using Clock = std::chrono::steady_clock;

// What tells a file that is still being written from one that has settled.
struct FileMark {
  bool exists = false;
  off_t size = 0;
  timespec mtime{};

  bool operator==(const FileMark& o) const {
    return exists == o.exists && size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileMark mark_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return {true, info.st_size, info.st_mtim};
}

// Lets at most `capacity` uploads run at once; the others wait in arrival order. Nothing blocks: a job
// waits in the queue, not on a thread.
class UploadSlots {
 public:
  explicit UploadSlots(size_t capacity) : free_(capacity) {}

  void run(Runtime& runtime, std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (free_ == 0) {
        waiting_.push_back({&runtime, std::move(job)});
        return;
      }
      --free_;
    }
    start(runtime, std::move(job));
  }

 private:
  void start(Runtime& runtime, std::function<void()> job) {
    runtime.spawn([this, job = std::move(job)] {
      job();
      finished();
    });
  }

  void finished() {
    std::unique_lock lock(mutex_);
    if (waiting_.empty()) {
      ++free_;
      return;
    }
    auto [runtime, job] = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    start(*runtime, std::move(job));
  }

  std::mutex mutex_;  // guards free_ and waiting_
  size_t free_;
  std::deque<std::pair<Runtime*, std::function<void()>>> waiting_;
};

UploadSlots& upload_slots() {
  // Never destroyed: upload tasks outlive any watcher and may finish while the process exits.
  static auto* slots = new UploadSlots(k_uploads_in_flight);
  return *slots;
}

void send_when_ready(App& app, const Config& config, const std::filesystem::path& path, const std::string& name) {
  upload_slots().run(app.runtime, [&app, config, path, name] {
    Status sent = upload_photo(path, config);
    emit_upload_event(app.handle, path, name, sent.ok() ? "done" : "error", sent.error());
  });
}

// Sends the file once it has kept its size and time for `stable_for`, checking again and again until
// `give_up_at`.
void wait_until_settled(App& app, const Config& config, const AutoUploadTimings& timings,
                        const std::filesystem::path& path, const std::string& name, FileMark last,
                        Clock::time_point give_up_at) {
  app.runtime.after(timings.stable_for, [&app, config, timings, path, name, last, give_up_at] {
    FileMark now = mark_of(path);
    if (now == last || !now.exists) return send_when_ready(app, config, path, name);
    if (Clock::now() >= give_up_at) {
      return emit_upload_event(app.handle, path, name, "error", "The file kept changing, so it was not sent.");
    }
    wait_until_settled(app, config, timings, path, name, now, give_up_at);
  });
}

// One new photo: announced after the delay, sent once it has settled. Even a photo that looks unchanged
// since it was seen waits one more interval: a writer may simply have paused.
void upload_new_photo(App& app, const Config& config, const AutoUploadTimings& timings,
                      const std::filesystem::path& path) {
  app.runtime.after(timings.delay, [&app, config, timings, path] {
    const std::string name = file_name_or(path, "photo");
    emit_upload_event(app.handle, path, name, "start", "");
    wait_until_settled(app, config, timings, path, name, mark_of(path), Clock::now() + timings.give_up_after);
  });
}

}  // namespace

Json serialize_upload_event(const UploadEvent& event) {
  return Json{{"id", event.id}, {"name", event.name}, {"status", event.status}, {"message", event.message}};
}

void emit_upload_event(shell::AppHandle& handle, const std::filesystem::path& path, std::string_view name,
                       std::string_view status, std::string_view message) {
  UploadEvent event{lossy_utf8(path.string()), std::string(name), std::string(status), std::string(message)};
  handle.emit("upload", serialize_upload_event(event));
}

bool is_watched_photo(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || !is_valid_utf8(path.string())) return false;
  std::string extension = name.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* watched : {"jpg", "jpeg", "png", "tif", "tiff", "webp", "heic", "heif"}) {
    if (extension == watched) return true;
  }
  return false;
}

void on_watch_event(App& app, const Config& config, const AutoUploadTimings& timings,
                    const Result<WatchEvent>& result) {
  if (!result.ok()) return;
  const WatchEvent& event = *result;
  if (event.kind != WatchKind::create && event.kind != WatchKind::rename_to && event.kind != WatchKind::rename_from) {
    return;
  }
  for (const auto& path : event.paths) {
    if (!is_watched_photo(path)) continue;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    {
      std::lock_guard lock(app.app_state.seen_mutex);
      if (!app.app_state.seen.insert(path.string()).second) continue;
    }
    upload_new_photo(app, config, timings, path);
  }
}

Status start_uploader(App& app, const Config& config, const AutoUploadTimings& timings) {
  const std::filesystem::path folder(config.folder);
  struct stat info {};
  if (config.folder.empty() || ::stat(folder.c_str(), &info) != 0) return Error("Folder not found.");
  {
    std::lock_guard lock(app.app_state.seen_mutex);
    app.app_state.seen.clear();
  }
  auto watcher = FolderWatcher::create(
      [&app, config, timings](const Result<WatchEvent>& result) { on_watch_event(app, config, timings, result); });
  if (!watcher.ok()) return Error(watcher.error());
  if (Status watching = (*watcher)->watch_recursive(folder); !watching.ok()) return watching;

  std::shared_ptr<FolderWatcher> previous;
  {
    std::lock_guard lock(app.app_state.watcher_mutex);
    previous = std::exchange(app.app_state.watcher, std::move(*watcher));
  }
  previous.reset();  // ends the old watch outside the lock
  return {};
}

void stop_uploader(AppState& state) {
  std::shared_ptr<FolderWatcher> previous;
  {
    std::lock_guard lock(state.watcher_mutex);
    previous = std::move(state.watcher);
  }
}

Result<Json> start_uploader_command(const Args& args, App& app) {
  auto config = args.config();
  if (!config.ok()) return Error(config.error());
  Status started = start_uploader(app, *config);
  if (!started.ok()) return Error(started.error());
  return Json(nullptr);
}

Result<Json> stop_uploader_command(const Args&, App& app) {
  stop_uploader(app.app_state);
  return Json(nullptr);
}

}  // namespace pictrail::app
