// Timing and the goal lines' verdict, shared by the benchmarks.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pictrail::bench {

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline const char* verdict(bool ok) { return ok ? "ok" : "short"; }

// Runs a peer's shell command and gives its time in seconds; a command that fails ends the benchmark.
inline double timed_command(const std::string& command) {
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return seconds_since(start);
}

}  // namespace pictrail::bench
