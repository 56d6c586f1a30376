/*
 * Turns a manifest's text into an offer for one target, or into a sentence saying why not. The
 * version is parsed first, then the download entry is picked, and last its address and signature
 * are looked at. The signature need only be present here; it is not verified.
 */
#include "shell/update_manifest.h"

#include <sys/utsname.h>

#include <algorithm>

#include "shell/shell.h"

namespace pictrail::shell {

namespace {

// A missing member and one of another type both give an empty string, so a number as "url" is
// refused like no url at all.
std::string text_member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string update_target() {
  utsname name{};
  std::string arch = uname(&name) == 0 ? name.machine : "unknown";
  // The result must equal a key under "platforms" exactly, so variants share one name: i586 gives
  // linux-i686.
  if (arch == "i386" || arch == "i586") arch = "i686";
  if (arch == "armv7l") arch = "armv7";
  return "linux-" + arch;
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view k_scheme = "https://";
  return url.size() > k_scheme.size() && std::equal(k_scheme.begin(), k_scheme.end(), url.begin(), [](char a, char b) {
           return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
         });
}

Result<UpdateOffer> read_update_manifest(std::string_view text, std::string_view target) {
  Json manifest = Json::parse(text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return Error("The update manifest is not valid JSON.");
  UpdateOffer offer;
  offer.version = text_member(manifest, "version");
  if (offer.version.starts_with('v')) offer.version.erase(0, 1);
  auto semver = parse_semver(offer.version);
  if (!semver) return Error("The update manifest's version is not a version number.");
  offer.semver = *semver;
  offer.notes = text_member(manifest, "notes");
  offer.date = text_member(manifest, "pub_date");

  // Without "platforms" the manifest itself is the download entry; with it, a top-level url is no
  // fallback.
  const Json* download = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    auto entry = platforms->is_object() ? platforms->find(std::string(target)) : platforms->end();
    if (!platforms->is_object() || entry == platforms->end() || !entry->is_object()) {
      return Error("The update has no download for this system (" + std::string(target) + ").");
    }
    download = &*entry;
  }
  offer.url = text_member(*download, "url");
  offer.signature = text_member(*download, "signature");
  if (offer.url.empty()) return Error("The update has no download for this system (" + std::string(target) + ").");
  if (offer.signature.empty()) return Error("The update is not signed: refused.");
  if (!is_https_url(offer.url)) return Error("The update's download is not offered over https: refused.");
  return offer;
}

}  // namespace pictrail::shell
