// Encodings of bytes for URLs and web pages.
#pragma once

#include <string>
#include <string_view>

namespace pictrail::app {

// Standard base64 with padding ("+/", "=").
std::string base64_standard(std::string_view bytes);
// URL-safe base64 without padding ("-_").
std::string base64url(std::string_view bytes);
// Every byte outside the unreserved characters A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode(std::string_view text);
// The text as one URL path segment: percent_encode, and "." or ".." encoded whole so that they cannot
// move the path up.
std::string path_segment(std::string_view text);

}  // namespace pictrail::app
