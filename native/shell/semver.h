// Semantic versions (major.minor.patch, an optional pre-release after "-" and build metadata after "+"),
// ordered by their precedence: 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta < 1.0.0-rc.1 < 1.0.0 < 1.0.1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pictrail::shell {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  std::string build;                     // metadata: no part of the order
};

// The version, or nothing when the text is not a semantic version (leading zeros, missing parts, blanks,
// empty identifiers or other characters).
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as a is older than, as old as, or newer than b. Build metadata is ignored.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace pictrail::shell
