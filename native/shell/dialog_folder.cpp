/*
 * Tries the folder above the last choice, then pictures, then falls back to home.
 */
#include "shell/dialog_folder.h"

#include <filesystem>
#include <system_error>

namespace pictrail::shell {

namespace {

bool is_folder(const std::filesystem::path& path) {
  // The error_code overload makes a missing or unreadable path count as no folder instead of
  // throwing.
  std::error_code error;
  return path.is_absolute() && std::filesystem::is_directory(path, error);
}

}  // namespace

std::string dialog_start_folder(std::string_view last, std::string_view pictures, std::string_view home) {
  if (!last.empty()) {
    std::filesystem::path chosen(last);
    // "/a/b/" names the folder b as "/a/b" does.
    if (!chosen.has_filename()) chosen = chosen.parent_path();
    std::filesystem::path parent = chosen.parent_path();
    // For "/" the parent is "/" itself.
    if (is_folder(parent)) return parent.string();
  }
  if (!pictures.empty() && is_folder(pictures)) return std::string(pictures);
  return std::string(home);
}

}  // namespace pictrail::shell
