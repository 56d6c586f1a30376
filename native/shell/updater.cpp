/*
 * Carries an update from check through download to install, keeping what was found and verified in
 * one Updater. A check fetches a manifest, compares versions and stores an offer; a download needs
 * that offer and stores the verified bytes; an install needs both, for the same version. The state
 * mutex is held for short reads and writes, not during network or file work, so operations on
 * different threads can overlap. Each operation the page asks for gets its own thread and answers
 * through its Reply.
 */
#include "shell/updater.h"

#include <system_error>
#include <thread>

#include "base/thread_name.h"
#include "shell/https_fetch.h"
#include "shell/self_replace.h"

namespace pictrail::shell {

namespace {

// These go to https_get as size limits: 1 << 20 is 1 MiB for a manifest, 512 << 20 is 512 MiB for
// a download, which is held in memory whole.
constexpr size_t k_manifest_limit = size_t(1) << 20;
constexpr size_t k_download_limit = size_t(512) << 20;

std::string text_of(const Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The signer's key and the update's signature, read again for every step that needs them.
struct Keys {
  MinisignKey key;
  MinisignSignature signature;
};

// The first text that does not parse gives the error, so a caller has either both parts or
// neither.
Result<Keys> keys_for(const UpdaterSettings& settings, const UpdateOffer& offer) {
  auto key = parse_minisign_key(settings.pubkey);
  if (!key) return Error(key.error());
  auto signature = parse_minisign_signature(offer.signature);
  if (!signature) return Error(signature.error());
  return Keys{*key, *signature};
}

}  // namespace

UpdaterSettings updater_settings(const AppContext& context, std::string application) {
  UpdaterSettings settings;
  if (auto endpoints = context.updater.find("endpoints"); endpoints != context.updater.end() && endpoints->is_array()) {
    for (const Json& endpoint : *endpoints) {
      // Entries that are not strings are skipped; if none is left, check() answers that there is
      // no update address.
      if (endpoint.is_string()) settings.endpoints.push_back(endpoint.get<std::string>());
    }
  }
  settings.pubkey = text_of(context.updater, "pubkey");
  settings.ca_file = text_of(context.updater, "caFile");
  settings.current_version = context.version;
  settings.user_agent = context.product_name + "/" + context.version;
  settings.application = std::move(application);
  return settings;
}

Updater::Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

// Takes mutex_ itself, so the caller must not hold it. The status must carry an error: a non-empty
// refusal_ is what stops later checks and installs. The same status comes back, ready to return.
Status Updater::refuse_unreplaceable(Status status) {
  std::lock_guard lock(mutex_);
  refusal_ = status.error();
  return status;
}

Result<std::optional<UpdateOffer>> Updater::check() {
  {
    std::lock_guard lock(mutex_);
    if (!refusal_.empty()) return Error(refusal_);
  }
  if (settings_.endpoints.empty()) return Error("This build has no update address.");
  // A placeholder that the loop overwrites, since there is at least one endpoint. If all fail, the
  // last one's error is reported.
  Result<UpdateOffer> found = Error("");
  for (const std::string& endpoint : settings_.endpoints) {
    auto fetched = https_get(endpoint, {settings_.ca_file, settings_.user_agent, k_manifest_limit});
    if (!fetched) {
      found = Error(fetched.error());
      continue;
    }
    // This ends the whole search: later endpoints are not asked.
    if (fetched->status == 204) return std::optional<UpdateOffer>();  // the server's way to say "none"
    if (fetched->status < 200 || fetched->status > 299) {
      found = Error("The update server answered HTTP " + std::to_string(fetched->status) + ".");
      continue;
    }
    found = read_update_manifest(fetched->body, update_target());
    if (found) break;
  }
  if (!found) return Error(found.error());

  // Newer than this program and than an update already installed in this run.
  SemVer current = parse_semver(settings_.current_version).value_or(SemVer{});
  {
    std::lock_guard lock(mutex_);
    auto installed = parse_semver(installed_version_);
    // After 0.3.0 was installed over a running 0.2.0, current becomes 0.3.0, so the same manifest
    // gives nothing new. Before an install the empty string does not parse and current stays.
    if (installed && compare_semver(*installed, current) > 0) current = *installed;
    if (compare_semver(found->semver, current) <= 0) {
      // An offer from an earlier check goes too, so that a download with an empty version cannot
      // pick it up.
      offer_.reset();
      return std::optional<UpdateOffer>();
    }
  }
  // Refuse at once what could never be installed: another signer, or an application this user cannot replace.
  auto keys = keys_for(settings_, *found);
  if (!keys) return Error(keys.error());
  // This compares the signer only; the file's bytes are verified in download().
  if (Status signer = check_signer(keys->key, keys->signature); !signer) return Error(signer.error());
  if (Status replaceable = check_replaceable(settings_.application); !replaceable) {
    return Error(
        refuse_unreplaceable(Error("Pictrail " + found->version + " is available. " + replaceable.error())).error());
  }
  std::lock_guard lock(mutex_);
  offer_ = *found;
  return std::optional<UpdateOffer>(*found);
}

// Returns a copy made under mutex_, so the caller keeps a stable offer while a check on another
// thread replaces offer_.
Result<UpdateOffer> Updater::offer_for(std::string_view version) {
  std::lock_guard lock(mutex_);
  if (!offer_ || (!version.empty() && version != offer_->version)) {
    std::string named = version.empty() ? std::string() : " to " + std::string(version);
    return Error("No update" + named + " has been found: check for updates again.");
  }
  return *offer_;
}

Status Updater::download(std::string_view version) {
  auto offer = offer_for(version);
  if (!offer) return Error(offer.error());
  {
    std::lock_guard lock(mutex_);
    // The verified bytes of this version are already held, so download_and_install after a
    // download does not fetch again.
    if (downloaded_version_ == offer->version) return {};
  }
  auto keys = keys_for(settings_, *offer);
  if (!keys) return Error(keys.error());
  auto fetched =
      https_get(offer->url, {settings_.ca_file, settings_.user_agent, k_download_limit, settings_.download_time_limit});
  if (!fetched) return Error(fetched.error());
  if (fetched->status < 200 || fetched->status > 299) {
    return Error("The update's download answered HTTP " + std::to_string(fetched->status) + ".");
  }
  // Must stay ahead of the assignments below: a failed verification returns here and leaves an
  // earlier download as it was.
  if (Status verified = verify_minisign(keys->key, keys->signature, fetched->body); !verified) return verified;
  std::lock_guard lock(mutex_);
  downloaded_version_ = offer->version;
  downloaded_ = std::move(fetched->body);
  return {};
}

Status Updater::install(std::string_view version) {
  // Held to the end, so two installs cannot replace the file at once. It is taken before mutex_,
  // an order to keep.
  std::lock_guard installing(install_mutex_);
  auto offer = offer_for(version);
  if (!offer) return Error(offer.error());
  std::string bytes;
  {
    std::lock_guard lock(mutex_);
    if (!refusal_.empty()) return Error(refusal_);
    if (downloaded_version_ != offer->version) {
      return Error("The update to " + offer->version + " has not been downloaded yet.");
    }
    // Copied so that mutex_ is free during the file work below.
    bytes = downloaded_;
  }
  if (Status replaceable = check_replaceable(settings_.application); !replaceable) {
    return refuse_unreplaceable(replaceable);
  }
  auto keys = keys_for(settings_, *offer);
  if (!keys) return Error(keys.error());
  // The callback gets the content as written, and its error stops the replacement, so the
  // signature is checked against the file and not just the copy in memory.
  Status placed = replace_file_atomically(settings_.application, bytes, [&](std::string_view written) {
    return verify_minisign(keys->key, keys->signature, written);
  });
  if (!placed) return placed;
  std::lock_guard lock(mutex_);
  installed_version_ = offer->version;
  downloaded_version_.clear();
  downloaded_.clear();
  // clear() keeps the capacity, which may be hundreds of MiB; this asks for its release.
  downloaded_.shrink_to_fit();
  offer_.reset();
  return {};
}

// Empty dates and notes are left out, so the page finds no member rather than an empty text.
Json Updater::offer_json(const std::optional<UpdateOffer>& offer) const {
  if (!offer) return nullptr;
  Json out = {{"version", offer->version}, {"currentVersion", settings_.current_version}};
  if (!offer->date.empty()) out["date"] = offer->date;
  if (!offer->notes.empty()) out["body"] = offer->notes;
  return out;
}

// The settings come from the first call's context; the context of later calls has no effect on
// them.
void updater_operation(std::string_view operation, const AppContext& context, const Json& args, Reply reply) {
  // Made at the first call, on the main thread; it lives as long as the process.
  static Updater* const updater = new Updater(updater_settings(context, application_path()));
  std::string version = text_of(args, "version");
  try {
    // The thread can outlive this call, so it owns copies of the operation and version instead of
    // views into the arguments.
    std::thread([op = std::string(operation), version, reply]() mutable {
      set_current_thread_name("pictrail-update");
      if (op == "check") {
        auto offer = updater->check();
        return offer ? reply.resolve(updater->offer_json(*offer)) : reply.reject(offer.error());
      }
      Status status;
      if (op == "download" || op == "download_and_install") status = updater->download(version);
      // A fresh Status is a success, so a plain "install" gets past the first test, while a failed
      // download keeps the install from running.
      if (status && (op == "install" || op == "download_and_install")) status = updater->install(version);
      status ? reply.resolve(nullptr) : reply.reject(status.error());
    }).detach();
  } catch (const std::system_error& error) {
    // std::thread throws when no thread can be started. The lambda took a copy of reply, so this
    // one can still answer.
    reply.reject(std::string("The updater cannot start: ") + error.what());
  }
}

}  // namespace pictrail::shell
