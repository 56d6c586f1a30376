/*
 * Validation, replacement and Unicode trimming all walk the text through one strict decoder, which
 * returns a code point and its byte length or rejects the bytes. Callers advance by that length.
 * The case helpers work on single bytes and change only A to Z, so multi-byte sequences pass
 * through them intact.
 */
#include "base/text_util.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace pictrail {

namespace {

// Decodes the code point starting at text[i], setting `length`; nothing when the bytes are not UTF-8.
std::optional<char32_t> decode_at(std::string_view text, size_t i, size_t& length) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  size_t n;
  char32_t cp;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text is rejected before its missing bytes are read.
  if (i + n > text.size()) return std::nullopt;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  static constexpr char32_t k_smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // The table is indexed by sequence length: the bytes C0 80 decode to 0 with n = 2, which is
  // below 0x80, so they are refused as overlong.
  if (cp < k_smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  length = n;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t length = 0;
    if (!decode_at(text, i, length)) return false;
    i += length;
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t length = 0;
    if (decode_at(text, i, length)) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // Skipping one byte lets decoding resume at the next valid start: E2 82 41 gives two
      // replacement characters, then "A".
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

std::string file_name_or(const std::filesystem::path& path, std::string_view fallback) {
  std::string name = path.filename().string();
  // A path ending in a slash has an empty filename and gets the fallback.
  if (name.empty() || !is_valid_utf8(name)) return std::string(fallback);
  return name;
}

std::string_view trim_unicode(std::string_view text) {
  if (!is_valid_utf8(text)) {
    const auto first = text.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n\v\f\r") - first + 1);
  }
  // Leading white space.
  size_t begin = 0;
  while (begin < text.size()) {
    size_t length = 0;
    const auto c = decode_at(text, begin, length);
    // The whole text was validated above and `begin` stays on a code point boundary, so c holds a
    // value here.
    if (!is_white_space(*c)) break;
    begin += length;
  }
  // Trailing white space: walk code points from `begin` and remember where the last non-space ended.
  size_t end = begin;
  for (size_t i = begin; i < text.size();) {
    size_t length = 0;
    const auto c = decode_at(text, i, length);
    i += length;
    // For "a b " `end` moves to 1, then 3, keeping the inner space. Text of white space alone
    // leaves it at `begin`, giving an empty view.
    if (!is_white_space(*c)) end = i;
  }
  return text.substr(begin, end - begin);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads as many bytes from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return fold(x) == fold(y);
         });
}

}  // namespace pictrail
