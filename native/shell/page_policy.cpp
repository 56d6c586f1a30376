/*
 * Builds the content security policy of a page from its HTML. inline_script_hashes finds the
 * inline scripts by a plain text scan, sha256_source turns each into a hash source, and
 * content_security_policy adds these to script-src after 'self'.
 */
#include "shell/page_policy.h"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "base/text_util.h"

namespace pictrail::shell {

namespace {

// The result is 53 characters long: 8 of prefix, 44 of base64 for the 32 bytes, and the closing
// quote.
std::string sha256_source(std::string_view text) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  gsize size = sizeof digest;
  g_checksum_get_digest(checksum, digest, &size);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, size);
  std::string source = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return source;
}

}  // namespace

std::vector<std::string> inline_script_hashes(std::string_view html) {
  // Tags are searched in the lower-case copy, but the hash is taken from `html`, as a browser
  // hashes the script's own text. The offsets serve both, so folding must not change the length.
  const std::string folded = ascii_lower(html);
  std::vector<std::string> hashes;
  size_t at = 0;
  for (;;) {
    size_t open = folded.find("<script", at);
    if (open == std::string::npos) break;
    size_t tag_end = folded.find('>', open);
    if (tag_end == std::string::npos) break;
    size_t close = folded.find("</script", tag_end);
    if (close == std::string::npos) break;
    // tag_end is at least 7, the length of "<script", past `open`, so folded[open + 7] exists; for
    // a bare <script> it is the '>' itself.
    const std::string_view tag(folded.data() + open, tag_end - open);
    // "<scripts>" is no script element; one with a source is our own file, allowed by origin.
    const char after = folded[open + 7];
    const bool is_script = after == '>' || std::isspace(static_cast<unsigned char>(after));
    if (is_script && tag.find("src=") == std::string_view::npos) {
      hashes.push_back(sha256_source(html.substr(tag_end + 1, close - tag_end - 1)));
    }
    // Going on behind the closing tag skips any "<script" written inside the script's text.
    at = close + 1;
  }
  return hashes;
}

std::string content_security_policy(std::string_view html) {
  std::string scripts = "'self'";
  for (const std::string& hash : inline_script_hashes(html)) scripts += " " + hash;
  return "default-src 'self'; script-src " + scripts +
         "; style-src 'self'; img-src 'self' preview: data: blob:; font-src 'self'; connect-src 'self' preview:; "
         "media-src 'self' preview:; worker-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'";
}

}  // namespace pictrail::shell
