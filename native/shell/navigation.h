// Our own origin and which navigations the web view may make. The page is served as app://localhost/...;
// links to the web open in the browser through the open_url command, never in the window.
#pragma once

#include <string>
#include <string_view>

namespace pictrail::shell {

inline constexpr std::string_view k_app_scheme = "app";
inline constexpr std::string_view k_app_host = "localhost";

// "index.html" -> "app://localhost/index.html".
std::string app_url(std::string_view page);

// True for URIs of our own origin (scheme and host compared exactly as WebKit writes them).
bool is_own_origin(std::string_view uri);

// True when a frame may load `uri`: our own origin, or an empty document (about:blank, about:srcdoc). Every
// other URI is refused, including the file:// URI of a file dropped on the window.
bool navigation_allowed(std::string_view uri);

}  // namespace pictrail::shell
