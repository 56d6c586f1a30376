/*
 * Builds addresses within the app's own origin and decides by plain text comparison whether a URI
 * belongs to it. navigation_allowed accepts what is_own_origin accepts, plus two empty documents.
 */
#include "shell/navigation.h"

namespace pictrail::shell {

std::string app_url(std::string_view page) {
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  return std::string(k_app_scheme) + "://" + std::string(k_app_host) + "/" + std::string(page);
}

bool is_own_origin(std::string_view uri) {
  std::string origin = std::string(k_app_scheme) + "://" + std::string(k_app_host);
  // substr stops at the end of the text, so a URI shorter than the origin, or an empty one,
  // compares unequal.
  if (uri.substr(0, origin.size()) != origin) return false;
  std::string_view rest = uri.substr(origin.size());
  // The authority must end right here: "app://localhost.example/" or "app://localhost:8/" is another origin.
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool navigation_allowed(std::string_view uri) {
  return is_own_origin(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

}  // namespace pictrail::shell
