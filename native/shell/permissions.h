// Which shell operations the page in a window may call. The application's own commands are not shell
// operations and are never checked here.
#pragma once

#include <span>
#include <string_view>

#include "shell/app_config.h"

namespace pictrail::shell {

// True when the list grants `operation` to the window labelled `window`. Operation names compare exactly.
bool permits(std::span<const Permission> permissions, std::string_view operation, std::string_view window);

// A window pattern: exact text, where "*" matches any run of characters (also none).
bool label_matches(std::string_view pattern, std::string_view label);

// Shell operations are named "<facility>:<operation>"; command names never hold a colon.
bool is_shell_operation(std::string_view name);

}  // namespace pictrail::shell
