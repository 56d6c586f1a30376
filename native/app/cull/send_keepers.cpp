/*
 * Uploads the chosen photos of the open folder one after another on the calling thread and tells
 * the page about each through "send-progress" events. The command reads its arguments, then the
 * paths are copied out under the lock and uploaded without it, so another folder can be opened
 * during a long send. A failed upload is reported and counted, and the rest still go out.
 */
#include "app/cull/send_keepers.h"

#include <mutex>

#include "app/cull/cull_session.h"
#include "app/link/upload.h"
#include "base/text_util.h"

namespace pictrail::app {

using shell::Json;

Json send_progress_to_json(const SendProgress& progress) {
  return Json{
      {"done", progress.done},
      {"total", progress.total},
      {"name", progress.name},
      {"error", progress.error ? Json(*progress.error) : Json(nullptr)},
  };
}

// Empty optional when no folder is open, empty list when no id matches a photo; the caller reports
// the two differently.
std::optional<std::vector<std::filesystem::path>> select_keepers(CullState& state, std::span<const uint64_t> ids) {
  std::lock_guard lock(state.mutex);
  if (!state.session) return std::nullopt;
  const auto& photos = *state.session->photos;
  std::vector<std::filesystem::path> keepers;
  keepers.reserve(ids.size());
  for (uint64_t id : ids) {
    // Ids past the end are dropped, while order and repeats are kept: with three photos, ids 2, 5,
    // 2 give photo 2 twice.
    if (id < photos.size()) keepers.push_back(photos[id].path);
  }
  return keepers;
}

Result<uint64_t> send_keepers(CullState& state, shell::AppHandle& handle, const std::string& server,
                              const std::string& key, std::span<const uint64_t> ids) {
  auto keepers = select_keepers(state, ids);
  if (!keepers) return Error("no folder open");
  if (keepers->empty()) return Error("no keepers to send");

  const Config config{server, key, ""};
  const uint64_t total = keepers->size();
  uint64_t failures = 0;
  for (uint64_t i = 0; i < total; ++i) {
    const std::filesystem::path& path = (*keepers)[i];
    const std::string name = file_name_or(path, "photo");
    // Sent before the upload, so done counts the photos already tried, failed ones included: 0, 1,
    // 2 for three photos, then 3 in the closing record.
    handle.emit("send-progress", send_progress_to_json({i, total, name, std::nullopt}));
    Status sent = upload_photo(path, config);
    if (!sent.ok()) {
      ++failures;
      // Repeats the same done and name, now with the error.
      handle.emit("send-progress", send_progress_to_json({i, total, name, sent.error()}));
    }
  }
  handle.emit("send-progress", send_progress_to_json({total, total, "", std::nullopt}));
  return failures;
}

Result<Json> cull_send_keepers_command(const Args& args, App& app) {
  auto server = args.text("server");
  if (!server.ok()) return Error(server.error());
  auto key = args.text("key");
  if (!key.ok()) return Error(key.error());
  auto ids = args.indexes("ids");
  if (!ids.ok()) return Error(ids.error());
  auto failures = send_keepers(app.cull_state, app.handle, *server, *key, *ids);
  // Fails only when nothing could be sent at all; failed uploads come back as a count in a
  // successful result.
  if (!failures.ok()) return Error(failures.error());
  return Json(*failures);
}

}  // namespace pictrail::app
