// The content security policy our page is served with. The page holds the device key in memory and shows
// file names and the service's texts: the policy keeps any script that gets in from running (only our own
// files and the page's inline pre-paint script, named by its hash, may run) and from sending anything to
// another host (only our own origin and the "preview" scheme are reached).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pictrail::shell {

// The CSP source expressions ("'sha256-<base64>'") of the page's inline scripts, in page order: the exact
// text between <script> and </script> of every script element without a src attribute.
std::vector<std::string> inline_script_hashes(std::string_view html);

// The policy for this page.
std::string content_security_policy(std::string_view html);

}  // namespace pictrail::shell
