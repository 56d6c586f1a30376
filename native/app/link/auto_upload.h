// Auto-upload: start_uploader watches a folder with all its subfolders and uploads each photo that arrives
// in it (created, or given a photo name by a rename or a move) once, with "upload" events for the page;
// stop_uploader ends the watch. Only files that arrive while the watch runs are sent.
//
// A new photo is announced ("start") `delay` after it appeared and sent only once it is complete: its
// writer has closed it (a photo renamed or moved in, or found in a new folder, counts as closed as it was
// then), its size and modification time have then stayed the same for `stable_for`, and it is a whole
// photo (whole_photo.h): a copy resumed after a dropped link closes the file between its two parts. A
// writer may pause for seconds with the file open; only a created file whose close is never seen (a link)
// is sent after `unclosed_stable_for` without a change. A file that never becomes whole (cut for good, or
// of no type we can judge) is sent as it is after `incomplete_stable_for` without a change. Before an
// upload is completed the file is checked
// once more: one that changed while it was sent is not completed, and is sent again once it has settled,
// so "done" always means the object equals the file on disk. A file that keeps changing for
// `give_up_after` ends with "error".
//
// At most k_uploads_in_flight uploads run at once; the others wait their turn in arrival order. Every
// request ends with an error once nothing has moved for `stall_limit`, so a service that stops answering
// holds no slot for ever. stop_uploader ends its own watch's waits at once: photos still settling, waiting
// for a slot or waiting on the service end with "error". When the watched folder itself is deleted or
// moved away, an "error" event for the folder says that watching has stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/args.h"
#include "app/link/folder_watcher.h"
#include "base/result.h"
#include "shell/shell.h"

namespace pictrail::app {

struct AutoUploadTimings {
  std::chrono::milliseconds delay{1500};
  std::chrono::milliseconds stable_for{1000};
  std::chrono::milliseconds unclosed_stable_for{10000};
  std::chrono::milliseconds incomplete_stable_for{60000};
  std::chrono::milliseconds give_up_after{std::chrono::minutes(10)};
  std::chrono::milliseconds stall_limit{60000};
};

// The texts of the "error" events of auto-upload's own making.
inline constexpr const char* k_kept_changing = "The file kept changing, so it was not sent.";
inline constexpr const char* k_stopped_before_sent = "Auto-upload was stopped before this photo was sent.";
inline constexpr const char* k_watched_folder_gone = "The watched folder was moved or deleted, so watching stopped.";

// One start_uploader's watch: what its uploads are sent with, and whether stop_uploader has ended it.
struct UploadWatch {
  Config config;
  AutoUploadTimings timings;
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
};

inline constexpr size_t k_uploads_in_flight = 3;

// The payload of "upload".
struct UploadEvent {
  std::string id;       // the full path, invalid UTF-8 replaced by U+FFFD
  std::string name;     // the file name, or "photo"
  std::string status;   // "start", "done" or "error"
  std::string message;  // the failure's text for "error", else empty
};

shell::Json serialize_upload_event(const UploadEvent& event);
void emit_upload_event(shell::AppHandle& handle, const std::filesystem::path& path, std::string_view name,
                       std::string_view status, std::string_view message);

// jpg, jpeg, png, tif, tiff, webp, heic or heif after the last dot of the file name, in any case; a name
// whose only dot is its first character has no extension. The rest of the name need not be UTF-8.
bool is_watched_photo(const std::filesystem::path& path);

// Fails with "Folder not found." when config.folder names nothing, or with the watcher's text. A second
// start replaces the first watcher; a failed one leaves it running (but empties the set of seen paths).
Status start_uploader(App& app, const Config& config, const AutoUploadTimings& timings = {});
void stop_uploader(AppState& state);

// What the watcher calls with each change: photos that arrived start their upload, closes are noted.
void on_watch_event(App& app, const std::shared_ptr<const UploadWatch>& watch, const Result<WatchEvent>& result);

Result<shell::Json> start_uploader_command(const Args& args, App& app);
Result<shell::Json> stop_uploader_command(const Args& args, App& app);

}  // namespace pictrail::app
