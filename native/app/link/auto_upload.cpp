#include "app/link/auto_upload.h"

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "app/link/upload.h"
#include "app/link/whole_photo.h"
#include "base/text_util.h"

namespace pictrail::app {

namespace {

using shell::Json;
using Clock = std::chrono::steady_clock;

}  // namespace

// A photo handed to an upload that has not ended: the watcher's thread notes its writer's closes here.
struct WaitingPhoto {
  // What tells a file that is still being written from one that has settled.
  struct Mark {
    bool exists = false;
    off_t size = 0;
    timespec mtime{};

    explicit Mark(const struct stat* info = nullptr) {
      if (info) *this = {true, info->st_size, info->st_mtim};
    }
    Mark(bool e, off_t s, timespec m) : exists(e), size(s), mtime(m) {}
    bool operator==(const Mark& o) const {
      return exists == o.exists && size == o.size && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
  };

  static Mark mark_of(const std::filesystem::path& path) {
    struct stat info {};
    return Mark(::stat(path.c_str(), &info) == 0 ? &info : nullptr);
  }

  // Complete: its writer has closed it (or it arrived by a rename) and it has not changed since.
  bool complete(const Mark& now) {
    std::lock_guard lock(mutex);
    return closed_as && *closed_as == now;
  }
  void closed(const Mark& now) {
    std::lock_guard lock(mutex);
    closed_as = now;
  }

 private:
  std::mutex mutex;               // guards closed_as
  std::optional<Mark> closed_as;  // the file as it was when last closed; empty while no close was seen
};

namespace {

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

// One new photo from its "start" to its end.
struct PhotoUpload : std::enable_shared_from_this<PhotoUpload> {
  PhotoUpload(App& app, std::shared_ptr<const UploadWatch> watch, std::filesystem::path path,
              std::shared_ptr<WaitingPhoto> waiting)
      : app(app),
        watch(std::move(watch)),
        path(std::move(path)),
        name(file_name_or(this->path, "photo")),
        waiting(std::move(waiting)) {}

  App& app;
  const std::shared_ptr<const UploadWatch> watch;
  const std::filesystem::path path;
  const std::string name;
  const std::shared_ptr<WaitingPhoto> waiting;
  Clock::time_point give_up_at;
  WaitingPhoto::Mark last;                      // the file as last seen
  Clock::time_point changed_at;                 // when it was last seen to change
  std::optional<WaitingPhoto::Mark> judged_as;  // the file as it was when its wholeness was last judged
  Wholeness judged = Wholeness::incomplete;

  bool stopped() const { return watch->stopped->load(); }

  void end(std::string_view status, std::string_view message) {
    emit_upload_event(app.handle, path, name, status, message);
    end_silently();
  }

  // The last thing an upload does: from here on it touches nothing of the application.
  void end_silently() {
    std::lock_guard lock(app.app_state.waiting_mutex);
    auto it = app.app_state.waiting.find(path.string());
    if (it != app.app_state.waiting.end() && it->second == waiting) app.app_state.waiting.erase(it);
  }

  // After the delay: announced, then watched until it is complete.
  void announce() {
    if (stopped()) return end_silently();
    emit_upload_event(app.handle, path, name, "start", "");
    give_up_at = Clock::now() + watch->timings.give_up_after;
    settle();
  }

  // Looks again after stable_for. Even a photo that looks unchanged since it was seen waits one more
  // interval: a writer may simply have paused.
  void settle() {
    last = WaitingPhoto::mark_of(path);
    changed_at = Clock::now();
    app.runtime.after(watch->timings.stable_for, [self = shared_from_this()] { self->look(); });
  }

  void look() {
    if (stopped()) return end("error", k_stopped_before_sent);
    const WaitingPhoto::Mark now = WaitingPhoto::mark_of(path);
    const auto clock = Clock::now();
    if (!(now == last)) {
      last = now;
      changed_at = clock;
    }
    const auto quiet = clock - changed_at;
    if (!now.exists) return send();  // gone: the upload says so
    const bool settled =
        (waiting->complete(now) && quiet >= watch->timings.stable_for) || quiet >= watch->timings.unclosed_stable_for;
    // A settled file may still be only the first part of a photo whose copy resumes later; one that never
    // becomes whole is sent as it is once it has not changed for incomplete_stable_for.
    if (settled && wholeness(now) != Wholeness::incomplete) return send();
    if (quiet >= watch->timings.incomplete_stable_for) return send();
    if (clock >= give_up_at) return end("error", k_kept_changing);
    app.runtime.after(watch->timings.stable_for, [self = shared_from_this()] { self->look(); });
  }

  // Judged again only when the file has changed since: a whole photo is read to its end.
  Wholeness wholeness(const WaitingPhoto::Mark& now) {
    if (!judged_as || !(*judged_as == now)) {
      judged = photo_wholeness(path);
      judged_as = now;
    }
    return judged;
  }

  void send() {
    upload_slots().run(app.runtime, [self = shared_from_this()] { self->upload(); });
  }

  void upload() {
    if (stopped()) return end("error", k_stopped_before_sent);
    UploadOptions options;
    options.limits.stall = watch->timings.stall_limit;
    options.limits.cancelled = watch->stopped;
    const Status sent = upload_photo(path, watch->config, options);
    if (sent.ok()) return end("done", "");
    if (stopped()) return end("error", k_stopped_before_sent);
    if (sent.error() == k_changed_while_sent) {
      // Not completed at the service: sent again once it has settled, unless it keeps changing.
      if (Clock::now() >= give_up_at) return end("error", k_kept_changing);
      return settle();
    }
    end("error", sent.error());
  }
};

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
  if (dot == std::string::npos || dot == 0) return false;
  const std::string extension = ascii_lower(std::string_view(name).substr(dot + 1));
  for (const char* watched : {"jpg", "jpeg", "png", "tif", "tiff", "webp", "heic", "heif"}) {
    if (extension == watched) return true;
  }
  return false;
}

void on_watch_event(App& app, const std::shared_ptr<const UploadWatch>& watch, const Result<WatchEvent>& result) {
  if (!result.ok()) return;
  const WatchEvent& event = *result;
  if (event.kind == WatchKind::root_gone) {
    for (const auto& path : event.paths)
      emit_upload_event(app.handle, path, file_name_or(path, "photo"), "error", k_watched_folder_gone);
    return;
  }
  if (event.kind == WatchKind::close_write) {
    for (const auto& path : event.paths) {
      std::shared_ptr<WaitingPhoto> waiting;
      {
        std::lock_guard lock(app.app_state.waiting_mutex);
        auto it = app.app_state.waiting.find(path.string());
        if (it != app.app_state.waiting.end()) waiting = it->second;
      }
      if (waiting) waiting->closed(WaitingPhoto::mark_of(path));
    }
    return;
  }
  if (event.kind != WatchKind::create && event.kind != WatchKind::found && event.kind != WatchKind::rename_to &&
      event.kind != WatchKind::rename_from) {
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
    // A photo renamed or moved in was complete under its old name, and one found in a new folder was
    // most likely written before its folder's watch began (any later write shows as a change); a created
    // one is complete once its writer closes it.
    auto waiting = std::make_shared<WaitingPhoto>();
    if (event.kind != WatchKind::create) waiting->closed(WaitingPhoto::Mark(&info));
    {
      std::lock_guard lock(app.app_state.waiting_mutex);
      app.app_state.waiting[path.string()] = waiting;
    }
    auto upload = std::make_shared<PhotoUpload>(app, watch, path, std::move(waiting));
    app.runtime.after(watch->timings.delay, [upload] { upload->announce(); });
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
  auto watch = std::make_shared<const UploadWatch>(UploadWatch{config, timings});
  auto watcher =
      FolderWatcher::create([&app, watch](const Result<WatchEvent>& result) { on_watch_event(app, watch, result); });
  if (!watcher.ok()) return Error(watcher.error());
  if (Status watching = (*watcher)->watch_recursive(folder); !watching.ok()) return watching;

  std::shared_ptr<FolderWatcher> previous;
  {
    std::lock_guard lock(app.app_state.watcher_mutex);
    previous = std::exchange(app.app_state.watcher, std::move(*watcher));
    app.app_state.watch_stopped = watch->stopped;
  }
  previous.reset();  // ends the old watch outside the lock; its uploads go on
  return {};
}

void stop_uploader(AppState& state) {
  std::shared_ptr<FolderWatcher> previous;
  {
    std::lock_guard lock(state.watcher_mutex);
    previous = std::move(state.watcher);
    if (state.watch_stopped) state.watch_stopped->store(true);
    state.watch_stopped.reset();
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
