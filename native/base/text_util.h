// Small text helpers: trimming, UTF-8 checks, and file names shown to the user.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pictrail {

// The text without white space at either end, in the Unicode sense (spaces, tabs, line breaks, no-break
// and typographic spaces). Text that is not valid UTF-8 is trimmed of ASCII white space only.
std::string_view trim_unicode(std::string_view text);

// The text is valid UTF-8.
bool is_valid_utf8(std::string_view text);

// The text with every byte that does not start a valid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// The text with ASCII letters in lower case; other bytes as they are.
std::string ascii_lower(std::string_view text);

// The two texts are equal when ASCII letters are compared regardless of case.
bool equals_ignoring_case(std::string_view a, std::string_view b);

// The last component of the path as text; `fallback` when it has none or it is not valid UTF-8.
std::string file_name_or(const std::filesystem::path& path, std::string_view fallback);

}  // namespace pictrail
