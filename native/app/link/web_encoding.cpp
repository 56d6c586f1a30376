/*
 * Turns bytes into text for URLs and web pages. Both base64 forms share one encoder and differ
 * only in alphabet and padding; path_segment builds on percent_encode and treats only the dot
 * segments itself.
 */
#include "app/link/web_encoding.h"

#include <cstdint>

namespace pictrail::app {

namespace {

std::string base64(std::string_view bytes, const char* alphabet, bool pad) {
  // Goes through unsigned char, since a signed char of 0x80 or more would extend its sign over the
  // neighbouring bytes of v.
  auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int k = 3; k >= 0; --k) out += alphabet[(v >> (6 * k)) & 63];
  }
  // One byte left gives two characters, two give three. For "f", v is 0x660000, so the indexes are
  // 25 and 32: "Zg", then "==" if padded.
  if (size_t rest = bytes.size() - i; rest > 0) {
    uint32_t v = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) {
      out += alphabet[(v >> 6) & 63];
    } else if (pad) {
      out += '=';
    }
    if (pad) out += '=';
  }
  return out;
}

void percent_byte(std::string& out, unsigned char c) {
  static const char digits[] = "0123456789ABCDEF";
  out += '%';
  out += digits[c >> 4];
  out += digits[c & 15];
}

}  // namespace

std::string base64_standard(std::string_view bytes) {
  return base64(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

std::string base64url(std::string_view bytes) {
  return base64(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      percent_byte(out, c);
    }
  }
  return out;
}

std::string path_segment(std::string_view text) {
  // percent_encode keeps dots, so these two need every byte encoded.
  if (text == "." || text == "..") {
    std::string out;
    for (unsigned char c : text) percent_byte(out, c);
    return out;
  }
  return percent_encode(text);
}

}  // namespace pictrail::app
