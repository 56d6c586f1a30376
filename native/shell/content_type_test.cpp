/*
 * Checks the type lookup on typical page paths, including an upper-case extension and paths
 * without one.
 */
#include "shell/content_type.h"

#include <gtest/gtest.h>

namespace pictrail::shell {
namespace {

TEST(ContentType, ByExtension) {
  struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-zSGVpHe5.js", "text/javascript; charset=utf-8"},
      {"/assets/index-25kadJYq.css", "text/css; charset=utf-8"},
      {"/manrope.woff2", "font/woff2"},
      {"/samples/hands.JPG", "image/jpeg"},
      {"/logo.png", "image/png"},
      {"/dir.v2/README", "application/octet-stream"},
      {"/", "application/octet-stream"},
  };
  // The trace names the failing path. "/dir.v2/README" guards against reading "v2/README" as an
  // extension.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.path), c.type);
  }
}

}  // namespace
}  // namespace pictrail::shell
