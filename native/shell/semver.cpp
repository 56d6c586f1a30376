/*
 * Takes a version text apart and orders parsed versions. parse_semver cuts from the end, first
 * build metadata, then the pre-release, then the three core numbers, and gives up at the first bad
 * part. compare_semver relies on what parsing has ensured, above all that numeric identifiers have
 * no leading zeros.
 */
#include "shell/semver.h"

#include <algorithm>
#include <charconv>

namespace pictrail::shell {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero (but "0" itself), within 64 bits.
std::optional<uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Overflow ends here: 18446744073709551616 is one more than 64 bits hold and is refused, not
  // wrapped.
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty parts are kept, so "a..b" gives three and "" gives one, and the callers' checks then
// refuse them. The parts are views into the caller's text.
std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t at = s.find(separator);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer version;
  // The plus is cut first because build metadata may hold hyphens: "1.0.0+a-b" has no pre-release.
  if (size_t plus = text.find('+'); plus != std::string_view::npos) {
    std::string_view build = text.substr(plus + 1);
    for (std::string_view id : split(build, '.')) {
      if (!identifier_chars(id)) return std::nullopt;
    }
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first hyphen separates; "x-y.7" after it gives "x-y" and "7".
  if (size_t minus = text.find('-'); minus != std::string_view::npos) {
    for (std::string_view id : split(text.substr(minus + 1), '.')) {
      // A leading zero is refused in all-digit identifiers only: "01" fails, "0a" passes.
      if (!identifier_chars(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      version.pre_release.emplace_back(id);
    }
    text = text.substr(0, minus);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto order = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = order(a.major, b.major)) return c;
  if (int c = order(a.minor, b.minor)) return c;
  if (int c = order(a.patch, b.patch)) return c;
  // A pre-release comes before its release.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // True sorts above false, so the side without a pre-release is newer; two releases are equal.
    return order(a.pre_release.empty(), b.pre_release.empty());
  }
  for (size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i) {
    const std::string &x = a.pre_release[i], &y = b.pre_release[i];
    bool x_number = all_digits(x), y_number = all_digits(y);
    if (x_number && y_number) {
      // Without leading zeros a longer number is the larger one, whatever its size.
      if (int c = order(x.size(), y.size())) return c;
      // At equal length, text order is number order, so identifiers beyond 64 bits need no
      // conversion.
      if (int c = x.compare(y)) return order(c, 0);
    } else if (x_number != y_number) {
      return x_number ? -1 : 1;  // numeric identifiers come first
    } else if (int c = x.compare(y)) {
      return order(c, 0);
    }
  }
  // When the shared identifiers are equal, the longer list is newer: alpha before alpha.1.
  return order(a.pre_release.size(), b.pre_release.size());
}

}  // namespace pictrail::shell
