#include "app/link/device_commands.h"

#include "app/link/http_client.h"
#include "app/link/service_calls.h"

namespace pictrail::app {

namespace {

using shell::Json;

constexpr const char* k_reach_failed = "Couldn't reach Pictrail.";
constexpr const char* k_rename_failed = "Couldn't rename this device.";
constexpr const char* k_switch_failed = "Couldn't switch gallery.";
constexpr const char* k_galleries_failed = "Couldn't load your galleries.";
constexpr const char* k_sign_out_failed = "Couldn't sign out on Pictrail.";

// One request with a client of its own. A status failure becomes `status_sentence`.
Result<HttpResponse> call(HttpRequest request, const char* status_sentence) {
  HttpClient client;
  auto response = client.send(request);
  if (!response.ok()) return response;
  if (is_status_failure(response->status)) return Error(status_sentence);
  return response;
}

HttpRequest bearer_request(std::string method, std::string_view server, std::string_view path, std::string_view key) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = normalise_base(server) + std::string(path);
  request.headers = bearer(key);
  return request;
}

std::optional<std::string> string_member(const Json& object, const char* name) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json optional_json(const std::optional<std::string>& value) { return value ? Json(*value) : Json(nullptr); }

}  // namespace

Json to_json(const DeviceStatus& status) {
  return Json{{"label", optional_json(status.label)}, {"gallery", optional_json(status.gallery)}};
}

Json to_json(const std::vector<GalleryEntry>& galleries) {
  Json out = Json::array();
  for (const auto& gallery : galleries) out.push_back({{"id", gallery.id}, {"name", gallery.name}});
  return out;
}

Result<DeviceStatus> device_status(std::string_view server, std::string_view key) {
  auto response = call(bearer_request("GET", server, "/api/ingest/me", key), k_reach_failed);
  if (!response.ok()) return Error(response.error());
  auto answer = decode_json(*response);
  if (!answer.ok()) return Error(answer.error());
  DeviceStatus status;
  status.label = string_member(*answer, "label");
  if (answer->is_object() && answer->contains("gallery")) status.gallery = string_member((*answer)["gallery"], "name");
  return status;
}

Result<std::vector<GalleryEntry>> list_galleries(std::string_view server, std::string_view key) {
  auto response = call(bearer_request("GET", server, "/api/ingest/galleries", key), k_galleries_failed);
  if (!response.ok()) return Error(response.error());
  auto answer = decode_json(*response);
  if (!answer.ok()) return Error(answer.error());
  std::vector<GalleryEntry> galleries;
  if (!answer->is_object()) return galleries;
  auto list = answer->find("galleries");
  if (list == answer->end() || !list->is_array()) return galleries;
  for (const Json& element : *list) {
    auto id = string_member(element, "id");
    auto name = string_member(element, "name");
    if (id && name) galleries.push_back({*id, *name});
  }
  return galleries;
}

Status sign_out(std::string_view server, std::string_view key) {
  auto response = call(bearer_request("DELETE", server, "/api/ingest/me", key), k_sign_out_failed);
  if (!response.ok()) return Error(response.error());
  return {};
}

Status patch_device(std::string_view server, std::string_view key, const Json& body) {
  HttpRequest request = bearer_request("PATCH", server, "/api/ingest/me", key);
  request.headers = json_headers(request.headers);
  request.body = json_body(body);
  HttpClient client;
  auto response = client.send(request);
  if (!response.ok()) return Error(response.error());
  if (is_status_failure(response->status)) return Error(status_error(response->status, request.url));
  return {};
}

Status set_device_label(std::string_view server, std::string_view key, std::string_view name) {
  if (!patch_device(server, key, Json{{"label", std::string(name)}}).ok()) return Error(k_rename_failed);
  return {};
}

Status rename_device(std::string_view server, std::string_view key, std::string_view label) {
  return set_device_label(server, key, label);
}

Status set_gallery(std::string_view server, std::string_view key, std::string_view gallery_id) {
  if (!patch_device(server, key, Json{{"galleryId", std::string(gallery_id)}}).ok()) return Error(k_switch_failed);
  return {};
}

namespace {

struct ServerAndKey {
  std::string server;
  std::string key;
};

Result<ServerAndKey> read_server_and_key(const Args& args) {
  auto server = args.text("server");
  if (!server.ok()) return Error(server.error());
  auto key = args.text("key");
  if (!key.ok()) return Error(key.error());
  return ServerAndKey{std::move(*server), std::move(*key)};
}

Result<Json> null_or_error(const Status& status) {
  if (!status.ok()) return Error(status.error());
  return Json(nullptr);
}

}  // namespace

Result<Json> device_status_command(const Args& args, App&) {
  auto in = read_server_and_key(args);
  if (!in.ok()) return Error(in.error());
  auto status = device_status(in->server, in->key);
  if (!status.ok()) return Error(status.error());
  return to_json(*status);
}

Result<Json> rename_device_command(const Args& args, App&) {
  auto in = read_server_and_key(args);
  if (!in.ok()) return Error(in.error());
  auto label = args.text("label");
  if (!label.ok()) return Error(label.error());
  return null_or_error(rename_device(in->server, in->key, *label));
}

Result<Json> set_gallery_command(const Args& args, App&) {
  auto in = read_server_and_key(args);
  if (!in.ok()) return Error(in.error());
  auto gallery_id = args.text("galleryId");
  if (!gallery_id.ok()) return Error(gallery_id.error());
  return null_or_error(set_gallery(in->server, in->key, *gallery_id));
}

Result<Json> list_galleries_command(const Args& args, App&) {
  auto in = read_server_and_key(args);
  if (!in.ok()) return Error(in.error());
  auto galleries = list_galleries(in->server, in->key);
  if (!galleries.ok()) return Error(galleries.error());
  return to_json(*galleries);
}

Result<Json> sign_out_command(const Args& args, App&) {
  auto in = read_server_and_key(args);
  if (!in.ok()) return Error(in.error());
  return null_or_error(sign_out(in->server, in->key));
}

}  // namespace pictrail::app
