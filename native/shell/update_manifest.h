// The update manifest at the update endpoint: a JSON object with the newest version, its notes and date,
// and for each platform the address of its download and the download's minisign signature:
//   {"version": "0.3.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>"}}}
// A manifest made for one platform may give "url" and "signature" at the top level instead.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/semver.h"

namespace pictrail::shell {

struct UpdateOffer {
  std::string version;  // as the manifest writes it, without a leading "v"
  SemVer semver;
  std::string notes;  // empty when the manifest has none
  std::string date;   // likewise
  std::string url;
  std::string signature;
};

// This machine's name in a manifest's platform list: "linux-x86_64", "linux-aarch64", ...
std::string update_target();

// The offer for `target`. Refused (with a sentence the page can show): not JSON, a version that is not a
// semantic version, no download for the target, no signature, a download address that is not https.
Result<UpdateOffer> read_update_manifest(std::string_view text, std::string_view target);

// True for an absolute https address (the scheme compared without regard to case).
bool is_https_url(std::string_view url);

}  // namespace pictrail::shell
