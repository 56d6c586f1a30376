#include "app/link/key_store.h"

#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include <mutex>

namespace pictrail::app {

namespace {

using shell::Json;

const SecretSchema* device_key_schema() {
  static const SecretSchema* schema = [] {
    auto* s = new SecretSchema{};
    s->name = "app.pictrail.DeviceKey";
    s->flags = SECRET_SCHEMA_NONE;
    s->attributes[0] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return schema;
}

constexpr const char* k_kind = "device-key";

// The key of this run when the secret service could not take it.
struct RunOnlyKey {
  std::mutex mutex;  // guards key
  std::optional<std::string> key;

  void wipe() {
    if (key) OPENSSL_cleanse(key->data(), key->size());
    key.reset();
  }
};

RunOnlyKey& run_only_key() {
  static auto* held = new RunOnlyKey();
  return *held;
}

}  // namespace

KeptKey read_device_key() {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(device_key_schema(), nullptr, &error, "kind", k_kind, nullptr);
  const bool service_answered = error == nullptr;
  g_clear_error(&error);
  if (secret) {
    KeptKey kept{std::string(secret), true};
    secret_password_free(secret);
    return kept;
  }
  RunOnlyKey& held = run_only_key();
  std::lock_guard lock(held.mutex);
  if (held.key) return {held.key, false};
  return {std::nullopt, service_answered};
}

bool keep_device_key(const std::string& key) {
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(device_key_schema(), SECRET_COLLECTION_DEFAULT, "Pictrail device key",
                                               key.c_str(), nullptr, &error, "kind", k_kind, nullptr);
  g_clear_error(&error);
  RunOnlyKey& held = run_only_key();
  std::lock_guard lock(held.mutex);
  held.wipe();
  if (stored) return true;
  // No secret service (or one that cannot store without a prompt): this run only, in memory.
  held.key = key;
  return false;
}

Status delete_device_key() {
  {
    RunOnlyKey& held = run_only_key();
    std::lock_guard lock(held.mutex);
    held.wipe();
  }
  GError* error = nullptr;
  secret_password_clear_sync(device_key_schema(), nullptr, &error, "kind", k_kind, nullptr);
  if (!error) return {};
  // Without a secret service there is nothing kept to delete.
  const bool no_service = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
  std::string text = "Couldn't delete the kept device key: " + std::string(error->message);
  g_clear_error(&error);
  if (no_service) return {};
  return Error(text);
}

Result<Json> read_device_key_command(const Args&, App&) {
  KeptKey kept = read_device_key();
  return Json{{"key", kept.key ? Json(*kept.key) : Json(nullptr)}, {"protected", kept.is_protected}};
}

Result<Json> keep_device_key_command(const Args& args, App&) {
  auto key = args.text("key");
  if (!key.ok()) return Error(key.error());
  return Json{{"protected", keep_device_key(*key)}};
}

Result<Json> delete_device_key_command(const Args&, App&) {
  Status deleted = delete_device_key();
  if (!deleted.ok()) return Error(deleted.error());
  return Json(nullptr);
}

}  // namespace pictrail::app
