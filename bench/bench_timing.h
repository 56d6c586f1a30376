// Timing and the goal lines' verdict, shared by the benchmarks.
#pragma once

#include <chrono>

namespace pictrail::bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline const char* verdict(bool ok) { return ok ? "ok" : "short"; }

}  // namespace pictrail::bench
