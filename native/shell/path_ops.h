// The page's path operations (granted to it, though the interface uses none yet): plain functions over
// the call's JSON arguments, so that they are tested without a window.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/shell.h"

namespace pictrail::shell {

// The folders the page may ask for by name ("home", "picture", "app_data", ...), for an application with
// the given identifier. Empty for an unknown name.
std::string base_directory(std::string_view name, std::string_view identifier);

// operation is the part after "path:": resolve_directory {directory, path?}, resolve {paths}, normalize
// {path}, join {paths}, dirname {path}, extname {path}, basename {path, ext?}, is_absolute {path}.
Result<Json> run_path_operation(std::string_view operation, const Json& args, std::string_view identifier);

}  // namespace pictrail::shell
