#include "app/link/key_store.h"

#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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

std::atomic<std::chrono::milliseconds>& time_limit() {
  static std::atomic<std::chrono::milliseconds> limit{k_secret_service_time_limit};
  return limit;
}

// What one call into the secret service came to.
template <class T>
struct Outcome {
  bool answered = false;    // within the time limit
  bool failed = false;      // with an error
  bool no_service = false;  // the error says there is no secret service to talk to
  std::string error_text;
  T value{};
};

// Runs a libsecret call on a thread of its own and waits for it at most the time limit. A call that runs
// out of time is cancelled and left to end on its own; nothing waits for it.
template <class T>
Outcome<T> bounded(std::function<T(GCancellable*, GError**)> call) {
  struct Shared {
    std::mutex mutex;  // guards done and outcome
    std::condition_variable finished;
    bool done = false;
    Outcome<T> outcome;
    GCancellable* cancellable = g_cancellable_new();
    ~Shared() { g_object_unref(cancellable); }
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, call = std::move(call)] {
    GError* error = nullptr;
    T value = call(shared->cancellable, &error);
    {
      std::lock_guard lock(shared->mutex);
      shared->outcome.answered = true;
      shared->outcome.value = std::move(value);
      if (error) {
        shared->outcome.failed = true;
        shared->outcome.no_service = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
        shared->outcome.error_text = error->message;
      }
      shared->done = true;
    }
    g_clear_error(&error);
    shared->finished.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  if (!shared->finished.wait_for(lock, time_limit().load(), [&] { return shared->done; })) {
    g_cancellable_cancel(shared->cancellable);
    return {};
  }
  return shared->outcome;
}

}  // namespace

void set_secret_service_time_limit(std::chrono::milliseconds limit) { time_limit() = limit; }

KeptKey read_device_key() {
  auto found = bounded<std::optional<std::string>>([](GCancellable* cancellable, GError** error) {
    gchar* secret = secret_password_lookup_sync(device_key_schema(), cancellable, error, "kind", k_kind, nullptr);
    std::optional<std::string> key;
    if (secret) key = std::string(secret);
    secret_password_free(secret);
    return key;
  });
  if (found.answered && found.value) return {found.value, true};
  RunOnlyKey& held = run_only_key();
  std::lock_guard lock(held.mutex);
  if (held.key) return {held.key, false};
  return {std::nullopt, found.answered && !found.failed};
}

bool keep_device_key(const std::string& key) {
  auto stored = bounded<bool>([key](GCancellable* cancellable, GError** error) {
    return secret_password_store_sync(device_key_schema(), SECRET_COLLECTION_DEFAULT, "Pictrail device key",
                                      key.c_str(), cancellable, error, "kind", k_kind, nullptr) != FALSE;
  });
  RunOnlyKey& held = run_only_key();
  std::lock_guard lock(held.mutex);
  held.wipe();
  if (stored.answered && stored.value) return true;
  // No secret service, one that cannot store without a prompt, or one that did not answer in time: this
  // run only, in memory.
  held.key = key;
  return false;
}

Status delete_device_key() {
  {
    RunOnlyKey& held = run_only_key();
    std::lock_guard lock(held.mutex);
    held.wipe();
  }
  auto cleared = bounded<bool>([](GCancellable* cancellable, GError** error) {
    return secret_password_clear_sync(device_key_schema(), cancellable, error, "kind", k_kind, nullptr) != FALSE;
  });
  if (!cleared.answered) return Error("Couldn't delete the kept device key: the secret service did not answer.");
  // Without a secret service there is nothing kept to delete.
  if (!cleared.failed || cleared.no_service) return {};
  return Error("Couldn't delete the kept device key: " + cleared.error_text);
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
