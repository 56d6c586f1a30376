#include "app/link/service_calls.h"

#include <cstdint>

namespace pictrail::app {

namespace {

bool is_white_space(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 sequence starting at s[i]; returns its length, 0 when it is not valid.
size_t decode_at(std::string_view s, size_t i, uint32_t& out) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  size_t length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > s.size()) return 0;
  out = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    out = (out << 6) | (byte(i + k) & 0x3F);
  }
  return length;
}

}  // namespace

std::string normalise_base(std::string_view server) {
  // Leading white space.
  size_t start = 0;
  for (uint32_t c = 0; start < server.size();) {
    size_t length = decode_at(server, start, c);
    if (length == 0 || !is_white_space(c)) break;
    start += length;
  }
  // Trailing white space: find where the last run of white space code points begins.
  size_t end = start;
  for (size_t i = start; i < server.size();) {
    uint32_t c = 0;
    size_t length = decode_at(server, i, c);
    if (length == 0)
      length = 1;  // an invalid byte is not white space
    else if (is_white_space(c)) {
      i += length;
      continue;
    }
    i += length;
    end = i;
  }
  std::string_view base = server.substr(start, end - start);
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

Headers bearer(std::string_view key) { return {{"Authorization", "Bearer " + std::string(key)}}; }

Headers json_headers(Headers extra) {
  Headers headers{{"Content-Type", "application/json"}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  return headers;
}

}  // namespace pictrail::app
