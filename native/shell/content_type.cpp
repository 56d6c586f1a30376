/*
 * Maps a path's extension to a content type through a fixed table, with a generic binary type as
 * the fallback. The returned views point at string literals, so they outlive the call.
 */
#include "shell/content_type.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/text_util.h"

namespace pictrail::shell {

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> k_types[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"txt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
  };
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/dir.v2/README" the dot is at 4 and the
  // slash at 7, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // The table is lower case, so "JPG" is matched as "jpg".
  const std::string ext = ascii_lower(path.substr(dot + 1));
  for (const auto& [known, type] : k_types) {
    if (known == ext) return type;
  }
  return "application/octet-stream";
}

}  // namespace pictrail::shell
