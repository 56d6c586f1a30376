/*
 * Checks the scan for inline scripts on a page that mixes spellings, and the finished policy by
 * looking for its important parts.
 */
#include "shell/page_policy.h"

#include <gtest/gtest.h>

namespace pictrail::shell {
namespace {

TEST(PagePolicy, HashesEveryInlineScriptAndNoOther) {
  // The hash of "a()", as openssl dgst -sha256 -binary | base64 gives it.
  const std::string page =
      "<html><head><script>a()</script>"
      "<script type=\"module\" crossorigin src=\"/assets/index.js\"></script>"
      "<SCRIPT>a()</SCRIPT><scripts>no</scripts><script\n>\n</script></head></html>";
  auto hashes = inline_script_hashes(page);
  // The three are the lower-case, the upper-case and the line-broken tag; the script with a source
  // and <scripts> are left out.
  ASSERT_EQ(hashes.size(), 3u);
  EXPECT_EQ(hashes[0], "'sha256-qVpDBgj7bpq5hMAcGp3AOc79J3Y1Z4HvySTwKrWDoy4='");
  EXPECT_EQ(hashes[1], hashes[0]);
  // The third script's text is a single line break; 53 characters is the size of any such hash
  // source.
  EXPECT_EQ(hashes[2].size(), 53u);
  EXPECT_TRUE(inline_script_hashes("<p>no scripts</p><script>unclosed").empty());
}

TEST(PagePolicy, AllowsOnlyOurOriginThePreviewsAndThePrePaintScript) {
  const std::string policy = content_security_policy("<script>a()</script>");
  for (const char* part :
       {"default-src 'self';", "script-src 'self' 'sha256-qVpDBgj7bpq5hMAcGp3AOc79J3Y1Z4HvySTwKrWDoy4=';",
        "img-src 'self' preview: data: blob:;", "connect-src 'self' preview:;", "object-src 'none';",
        "base-uri 'none';"}) {
    SCOPED_TRACE(part);
    EXPECT_NE(policy.find(part), std::string::npos) << policy;
  }
  // Rules out 'unsafe-inline' and 'unsafe-eval' in every directive; the next line does the same
  // for web hosts.
  EXPECT_EQ(policy.find("unsafe"), std::string::npos);
  EXPECT_EQ(policy.find("http"), std::string::npos);
}

}  // namespace
}  // namespace pictrail::shell
