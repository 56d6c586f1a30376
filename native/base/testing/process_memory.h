// Resident memory of this process, for tests and benchmarks that bound it. Test support only.
#pragma once

#include <fstream>
#include <string>

namespace pictrail {

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return 0;
}

// Starts the peak (VmHWM) again from the current resident size.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace pictrail
