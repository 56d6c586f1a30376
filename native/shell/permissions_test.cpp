/*
 * Checks label patterns alone, then whole grant lists, then how shell operations are told from
 * commands by name.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>

#include <vector>

namespace pictrail::shell {
namespace {

TEST(Permissions, LabelPatterns) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  } cases[] = {
      {"main", "main", true},  {"main", "Main", false}, {"main", "main2", false}, {"main", "", false},
      {"*", "anything", true}, {"*", "", true},         {"ma*", "main", true},    {"*in", "main", true},
      {"m*n", "main", true},   {"m*n", "mainx", false}, {"*a*", "main", true},    {"", "", true},
  };
  // "main" against "main2" and "m*n" against "mainx" hold the end of the match: label text left
  // over must make it fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.label);
    EXPECT_EQ(label_matches(c.pattern, c.label), c.matches);
  }
}

TEST(Permissions, GrantsOnlyListedOperationsToMatchingWindows) {
  std::vector<Permission> list = {{"window:show", "main"}, {"event:listen", "*"}};
  EXPECT_TRUE(permits(list, "window:show", "main"));
  // Name and window have to fit within the same entry: the "*" of the second entry does not open
  // "window:show" to other windows.
  EXPECT_FALSE(permits(list, "window:show", "other"));
  EXPECT_FALSE(permits(list, "window:hide", "main"));
  EXPECT_FALSE(permits(list, "window:Show", "main"));
  EXPECT_TRUE(permits(list, "event:listen", "other"));
  EXPECT_FALSE(permits({}, "window:show", "main"));
}

TEST(Permissions, ShellOperationsHoldAColonCommandsDoNot) {
  EXPECT_TRUE(is_shell_operation("window:show"));
  EXPECT_FALSE(is_shell_operation("cull_open_folder"));
  EXPECT_FALSE(is_shell_operation(""));
}

}  // namespace
}  // namespace pictrail::shell
