// The content type under which the shell serves a file of the page, by its extension.
#pragma once

#include <string_view>

namespace pictrail::shell {

// "text/html; charset=utf-8" for "/index.html", "application/octet-stream" for an unknown extension.
std::string_view content_type_for(std::string_view path);

}  // namespace pictrail::shell
