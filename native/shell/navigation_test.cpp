/*
 * Checks that app_url gives one address with or without a leading slash, and runs
 * navigation_allowed over a table of URIs to accept and refuse.
 */
#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace pictrail::shell {
namespace {

TEST(Navigation, PageUrl) {
  EXPECT_EQ(app_url("index.html"), "app://localhost/index.html");
  EXPECT_EQ(app_url("/index.html"), "app://localhost/index.html");
}

TEST(Navigation, OnlyOurOriginAndEmptyDocuments) {
  struct Case {
    const char* uri;
    bool allowed;
  } cases[] = {
      {"app://localhost/index.html", true},
      {"app://localhost/", true},
      {"app://localhost", true},
      {"app://localhost/index.html?x=1#y", true},
      {"about:blank", true},
      {"about:srcdoc", true},
      {"app://localhost.example/index.html", false},
      {"app://localhost:8080/index.html", false},
      {"app://localhost@evil/index.html", false},
      {"app://other/index.html", false},
      {"APP://localhost/index.html", false},
      {"https://localhost/index.html", false},
      {"https://pictrail.app/", false},
      {"file:///home/me/Shoot/IMG_0001.CR3", false},
      {"preview://localhost/7?s=d", false},
      {"data:text/html,<p>x", false},
      {"javascript:alert(1)", false},
      {"about:config", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(navigation_allowed(c.uri), c.allowed);
  }
}

}  // namespace
}  // namespace pictrail::shell
