// Test support for the app's tests: folders and file contents.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "base/testing/test_folder.h"

namespace pictrail::app {

// A folder of its own for one test, removed with everything in it when the test ends.
using TempDir = TestFolder;

// `size` bytes that differ from part to part, so that a misplaced part shows.
inline std::string pattern_bytes(size_t size, unsigned seed = 1) {
  std::string out(size, '\0');
  std::minstd_rand random(seed);
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pictrail::app
