// The account commands: the device's status, name and gallery, the account's galleries and sign-out. Each
// makes one request with a client of its own and keeps nothing. rename_device and set_gallery turn every
// failure into their fixed sentence; device_status, list_galleries and sign_out use theirs only for a status
// of 400-599 and otherwise pass the HTTP client's own text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/args.h"
#include "base/result.h"
#include "shell/shell.h"

namespace pictrail::app {

struct GalleryEntry {
  std::string id;
  std::string name;
};

struct DeviceStatus {
  std::optional<std::string> label;    // the device's name
  std::optional<std::string> gallery;  // the name of the gallery it sends to
};

// JSON forms: {"label": string|null, "gallery": string|null} and [{"id", "name"}...], members in that order.
shell::Json to_json(const DeviceStatus& status);
shell::Json to_json(const std::vector<GalleryEntry>& galleries);

Result<DeviceStatus> device_status(std::string_view server, std::string_view key);
Result<std::vector<GalleryEntry>> list_galleries(std::string_view server, std::string_view key);
Status sign_out(std::string_view server, std::string_view key);
Status set_gallery(std::string_view server, std::string_view key, std::string_view gallery_id);
Status rename_device(std::string_view server, std::string_view key, std::string_view label);

// PATCH of /api/ingest/me with the object `body`; the answer's body is not read. Fails with the client's text.
Status patch_device(std::string_view server, std::string_view key, const shell::Json& body);
// patch_device with {"label": name}, the name unchanged; any failure is "Couldn't rename this device.".
Status set_device_label(std::string_view server, std::string_view key, std::string_view name);

// The command bodies of the dispatcher's table.
Result<shell::Json> device_status_command(const Args& args, App& app);
Result<shell::Json> rename_device_command(const Args& args, App& app);
Result<shell::Json> set_gallery_command(const Args& args, App& app);
Result<shell::Json> list_galleries_command(const Args& args, App& app);
Result<shell::Json> sign_out_command(const Args& args, App& app);

}  // namespace pictrail::app
