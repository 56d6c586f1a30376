// Serves the page's embedded files under our own origin: the entry with exactly the request's path,
// decompressed, with its content type; an empty 404 for anything else.
#pragma once

#include <string>
#include <string_view>

#include "base/embedded_table.h"
#include "base/result.h"
#include "shell/shell.h"

namespace pictrail::shell {

// "/" serves the window's page. The query and fragment are not part of `path`.
SchemeResponse serve_asset(const embedded::EmbeddedTable& files, std::string_view path,
                           std::string_view index_page = "/index.html");

// One brotli stream, whole.
Result<std::string> brotli_decompress(std::string_view compressed);

}  // namespace pictrail::shell
