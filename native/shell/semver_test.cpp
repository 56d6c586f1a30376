/*
 * Checks which texts parse as versions, where their parts end up, and how parsed versions are
 * ordered. The order test walks a list sorted from old to new and compares neighbours.
 */
#include "shell/semver.h"

#include <gtest/gtest.h>

namespace pictrail::shell {
namespace {

TEST(SemVer, Parsing) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"0.2.0", true},
      {"10.20.30", true},
      {"1.0.0-alpha.1", true},
      {"1.0.0-x-y.7+build.5", true},
      {"1.0.0+20250131", true},
      {"18446744073709551615.0.0", true},
      {"1.0", false},
      {"1.0.0.0", false},
      {"01.0.0", false},
      {"1.0.0-01", false},
      {"1.0.0-", false},
      {"1.0.0-a..b", false},
      {"1.0.0+", false},
      {"v1.0.0", false},
      {" 1.0.0", false},
      {"1.0.0-a_b", false},
      {"", false},
      {"18446744073709551616.0.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_semver(c.text).has_value(), c.valid);
  }
  // The table only asks whether a text parses; this looks at the parts. The numeric identifier "1"
  // stays text.
  auto v = parse_semver("1.2.3-rc.1+abc");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "abc");
}

TEST(SemVer, PrecedenceInOrder) {
  // Each is older than the next.
  const char* ordered[] = {
      "0.2.0",        "0.2.1",         "0.10.0",     "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
      "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0",       "1.0.1",         "2.0.0-0",          "2.0.0"};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    SCOPED_TRACE(std::string(ordered[i]) + " < " + ordered[i + 1]);
    auto a = parse_semver(ordered[i]), b = parse_semver(ordered[i + 1]);
    // Stops before the dereferences below if a text in the list did not parse.
    ASSERT_TRUE(a && b);
    EXPECT_LT(compare_semver(*a, *b), 0);
    // Asking both ways round catches a comparison that is right in one direction only.
    EXPECT_GT(compare_semver(*b, *a), 0);
    EXPECT_EQ(compare_semver(*a, *a), 0);
  }
  EXPECT_EQ(compare_semver(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), 0);  // build metadata: no order
  // Both identifiers exceed 64 bits. The shorter is older, although as plain text "9" would sort
  // after "1".
  EXPECT_LT(compare_semver(*parse_semver("1.0.0-99999999999999999999"), *parse_semver("1.0.0-100000000000000000000")),
            0);
}

}  // namespace
}  // namespace pictrail::shell
