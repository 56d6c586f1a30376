// Auto-upload: start_uploader watches a folder with all its subfolders and uploads each photo that arrives
// in it (created, or given a photo name by a rename or a move) once, with "upload" events for the page;
// stop_uploader ends the watch. Only files that arrive while the watch runs are sent.
//
// A new photo is sent once it has settled: `delay` after it appeared (when "start" is emitted), and then
// only when its size and modification time have stayed the same for `stable_for`, so that a photo still
// being copied is not sent half-written. A file that keeps changing for `give_up_after` ends with "error".
// At most k_uploads_in_flight uploads run at once; the others wait their turn in arrival order.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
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
  std::chrono::milliseconds give_up_after{std::chrono::minutes(10)};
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
// whose only dot is its first character has no extension.
bool is_watched_photo(const std::filesystem::path& path);

// Fails with "Folder not found." when config.folder names nothing, or with the watcher's text. A second
// start replaces the first watcher; a failed one leaves it running (but empties the set of seen paths).
Status start_uploader(App& app, const Config& config, const AutoUploadTimings& timings = {});
void stop_uploader(AppState& state);

// What the watcher calls with each change: photos that arrived start their upload.
void on_watch_event(App& app, const Config& config, const AutoUploadTimings& timings, const Result<WatchEvent>& result);

Result<shell::Json> start_uploader_command(const Args& args, App& app);
Result<shell::Json> stop_uploader_command(const Args& args, App& app);

}  // namespace pictrail::app
