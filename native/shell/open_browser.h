// Opens a URL with the desktop's default handler for its scheme (for http and https: the default web
// browser), without a shell in between. Fails with the desktop's own error text.
#pragma once

#include <string>

#include "base/result.h"

namespace pictrail::shell {

Status open_with_default_handler(const std::string& url);

}  // namespace pictrail::shell
