/*
 * Decides whether a window's page may call an operation: permits looks for one entry that has the
 * exact name and a window pattern label_matches accepts, and refuses when it finds none.
 */
#include "shell/permissions.h"

namespace pictrail::shell {

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with backtracking to the last "*": linear enough for labels of a few characters.
  size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // Let the last star take one more character and try again: "*in" on "main" fails at "m" and
      // "a", then matches from "i".
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool permits(std::span<const Permission> permissions, std::string_view operation, std::string_view window) {
  for (const Permission& permission : permissions) {
    if (permission.operation == operation && label_matches(permission.windows, window)) return true;
  }
  return false;
}

bool is_shell_operation(std::string_view name) { return name.find(':') != std::string_view::npos; }

}  // namespace pictrail::shell
