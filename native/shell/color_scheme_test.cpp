/*
 * Pins how portal numbers and GNOME strings map to a preference.
 */
#include "shell/color_scheme.h"

#include <gtest/gtest.h>

namespace pictrail::shell {
namespace {

TEST(ColorScheme, ReadsTheDesktopsPreference) {
  EXPECT_EQ(portal_prefers_dark(1), true);
  // An optional holding false differs from an empty one, so "light" and "no preference" stay
  // distinct.
  EXPECT_EQ(portal_prefers_dark(2), false);
  EXPECT_EQ(portal_prefers_dark(0), std::nullopt);
  EXPECT_EQ(portal_prefers_dark(7), std::nullopt);
  EXPECT_EQ(gnome_prefers_dark("prefer-dark"), true);
  EXPECT_EQ(gnome_prefers_dark("prefer-light"), false);
  EXPECT_EQ(gnome_prefers_dark("default"), std::nullopt);
  EXPECT_EQ(gnome_prefers_dark(""), std::nullopt);
}

}  // namespace
}  // namespace pictrail::shell
