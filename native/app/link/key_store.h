// The device key between runs, in the desktop's secret service for the current user (libsecret). When no
// secret service can keep it, a kept key lives in this process's memory for this run only: it is never
// written anywhere in clear, and the page is told so. The key never appears in an error text.
//
// Commands of our own for the page (all run as tasks; JSON below):
//   read_device_key   {}            -> {"key": string or null, "protected": bool}
//   keep_device_key   {"key": text} -> {"protected": bool}   (replaces any kept key)
//   delete_device_key {}            -> null
// "protected" is true when the key is (or would be) held by the secret service, false when it lasts only
// for this run.
//
// Every call into the secret service is bounded by a time limit: a service that is running but cannot show
// its unlock prompt would otherwise never answer, and sign-in would never finish. A call that runs out of
// time is cancelled and counts as no secret service: a key to keep is kept in memory for this run.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/args.h"
#include "base/result.h"
#include "shell/shell.h"

namespace pictrail::app {

struct KeptKey {
  std::optional<std::string> key;
  bool is_protected = false;
};

inline constexpr std::chrono::milliseconds k_secret_service_time_limit{5000};
// For tests: the time limit of later calls.
void set_secret_service_time_limit(std::chrono::milliseconds limit);

KeptKey read_device_key();
// True when the secret service holds it now, false when it is kept for this run only.
bool keep_device_key(const std::string& key);
// Removes the key from the secret service and from memory. Fails only when the secret service is there but
// refuses to remove it.
Status delete_device_key();

Result<shell::Json> read_device_key_command(const Args& args, App& app);
Result<shell::Json> keep_device_key_command(const Args& args, App& app);
Result<shell::Json> delete_device_key_command(const Args& args, App& app);

}  // namespace pictrail::app
