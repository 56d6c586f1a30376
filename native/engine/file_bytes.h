// Whole-file reads for the decoders, which work on bytes in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.h"

namespace pictrail::engine {

// The file's bytes. Errors name the path and give the system's text:
// "\"/photos/a.jpg\": No such file or directory". Files above `max_bytes` are refused unread.
Result<std::vector<uint8_t>> read_file_bytes(const std::filesystem::path& path, uint64_t max_bytes = uint64_t{1} << 31);

}  // namespace pictrail::engine
