// The shell's updater facility: the page's "updater:check", "updater:download", "updater:install" and
// "updater:download_and_install".
//
// A check fetches the manifest from the update endpoint over https and answers null when its version is not
// newer than the running one, else {version, currentVersion, date, body} and remembers that update. A
// download fetches the update's file over https into memory and verifies its minisign signature with the
// built-in key; only a verified download can be installed. A download is refused at once when its declared
// length is over the limit, and stopped when it has taken longer than its time limit in all. Installing replaces the
// application's executable (written beside it, verified again as written, renamed over it); the process facility's
// restart then starts the new version. Refused, with a sentence the page shows: plain http anywhere (also by redirect),
// no signature, a signature by another key or one that does not verify, and an application this user cannot replace
// (installed by the system's package manager), which is then never offered again in this run.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/app_config.h"
#include "shell/minisign.h"
#include "shell/shell.h"
#include "shell/update_manifest.h"

namespace pictrail::shell {

// How long a download may take in all; the page's offer says so while one runs.
inline constexpr std::chrono::milliseconds k_download_time_limit = std::chrono::minutes(10);

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // tried in order until one answers
  std::string pubkey;                  // base64 of a minisign public-key file
  std::string ca_file;                 // test builds: the one certificate trusted; empty: the system's roots
  std::string current_version;
  std::string user_agent;
  std::string application;  // the executable an install replaces
  std::chrono::milliseconds download_time_limit = k_download_time_limit;
};

// The settings from the application context (its updater object, version and name) and the executable's path.
UpdaterSettings updater_settings(const AppContext& context, std::string application);

class Updater {
 public:
  explicit Updater(UpdaterSettings settings);

  // The newer update, or nothing.
  Result<std::optional<UpdateOffer>> check();
  // `version` is the version of a checked update; empty means the last one found.
  Status download(std::string_view version);
  Status install(std::string_view version);

  // The JSON answer of a check, as the page's updater module reads it.
  Json offer_json(const std::optional<UpdateOffer>& offer) const;

 private:
  Result<UpdateOffer> offer_for(std::string_view version);
  Status refuse_unreplaceable(Status status);

  const UpdaterSettings settings_;
  std::mutex mutex_;  // guards the members below
  std::optional<UpdateOffer> offer_;
  std::string downloaded_version_;
  std::string downloaded_;  // the verified file
  std::string installed_version_;
  std::string refusal_;  // set once this application turned out not to be replaceable
  std::mutex install_mutex_;
};

// The facility's operations: each runs on a thread of its own and answers `reply` from there. The one
// updater of the process is made from the context at the first call.
void updater_operation(std::string_view operation, const AppContext& context, const Json& args, Reply reply);

}  // namespace pictrail::shell
