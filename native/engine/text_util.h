// Small text helpers shared by the engine's readers.
#pragma once

#include <string>
#include <string_view>

namespace pictrail::engine {

// The text without white space at either end, in the Unicode sense (spaces, tabs, line breaks, no-break
// and typographic spaces). Text that is not valid UTF-8 is trimmed of ASCII white space only.
std::string_view trim_unicode(std::string_view text);

// The text is valid UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace pictrail::engine
