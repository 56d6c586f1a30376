// Replacing the application's own executable with an update: the new file is written beside the old one,
// checked as written, then renamed over it in one step, so that the path holds either the old program or
// the whole new one, never a part. The running process keeps its old file open; the process facility's
// restart starts the new one from the same path.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pictrail::shell {

// The path of this process's executable as it was at the first call (made at start-up), so that it still
// names the application after the file behind it has been replaced.
const std::string& application_path();

// Ok when this user may replace the file at `path` (its folder writable, the file writable, and no sticky
// folder that keeps another owner's file); otherwise a sentence saying why not and what to do instead.
Status check_replaceable(const std::string& path);

// Writes `bytes` to a new file beside `path` with the old file's permissions, reads it back and lets
// `verify` check what is on disk, then renames it over `path`. On any failure `path` is left untouched and
// the new file is removed.
Status replace_file_atomically(const std::string& path, std::string_view bytes,
                               const std::function<Status(std::string_view written)>& verify);

}  // namespace pictrail::shell
