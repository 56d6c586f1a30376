/*
 * Pins the built-in configuration to literal values, so that a change to the window, the updater,
 * the permissions or the icon has to be made on purpose in two places. Most tests build a context
 * around an empty file table, because the fields they check do not depend on the page's files. The
 * icon tests read single pixels of the embedded image, and one test passes its own BuildSettings
 * to show which fields follow them.
 */
#include "app/app_context.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shell/permissions.h"

namespace pictrail::app {
namespace {

TEST(AppContext, IdentityAndTheOneWindow) {
  shell::AppContext context = build_app_context(embedded::EmbeddedTable{});
  EXPECT_EQ(context.product_name, "Pictrail");
  // The version comes from the build's k_version, so these four expectations have to move with
  // each version change.
  EXPECT_EQ(context.version, "0.2.0");
  EXPECT_EQ(context.semantic_version.major, 0u);
  EXPECT_EQ(context.semantic_version.minor, 2u);
  EXPECT_EQ(context.semantic_version.patch, 0u);
  EXPECT_EQ(context.identifier, "app.pictrail.uploader");
  // Checks the description by length alone: a rewording that keeps 60 characters would pass.
  EXPECT_EQ(context.package.description.size(), 60u);
  // Stops the test here if the count is wrong, since the next line takes a reference to element 0.
  ASSERT_EQ(context.windows.size(), 1u);
  const shell::WindowConfig& main = context.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Pictrail");
  EXPECT_EQ(main.width, 1240);
  EXPECT_EQ(main.height, 820);
  EXPECT_EQ(main.min_width, 1000);
  EXPECT_EQ(main.min_height, 600);
  EXPECT_FALSE(main.max_width || main.max_height);
  EXPECT_FALSE(main.visible);
  EXPECT_FALSE(main.decorations);
  EXPECT_TRUE(main.resizable && main.drag_drop && main.focus);
  EXPECT_FALSE(main.zoom_hotkeys);
  EXPECT_FALSE(main.center);
  EXPECT_EQ(context.default_icon.rgba.size(), 4096u);
}

TEST(AppContext, WindowIconIsTheRenderedMark) {
  shell::Icon icon = default_window_icon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  // Pixels lie row by row, four bytes each with alpha last. For (4, 16) that is (16 * 32 + 4) * 4
  // + 3 = byte 2067. The size assertions above keep these reads inside the buffer.
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0) << "rounded corners";
  EXPECT_EQ(alpha(31, 31), 0);
  EXPECT_EQ(alpha(4, 16), 255) << "the tile";
  // Points at the red byte of pixel (21, 8): (8 * 32 + 21) * 4 = 1108. The next line compares four
  // bytes from there, thus colour and alpha together.
  const uint8_t* white = &icon.rgba[(8 * 32 + 21) * 4];  // inside the photo, above its picture
  EXPECT_EQ(std::vector<uint8_t>(white, white + 4), (std::vector<uint8_t>{255, 255, 255, 255}));
}

TEST(AppContext, UpdaterSettings) {
  shell::Json updater = build_app_context(embedded::EmbeddedTable{}).updater;
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  std::string endpoint = updater["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/uploader/latest.json")) << endpoint;
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);  // base64 of a minisign public-key file
  EXPECT_EQ(updater["windows"]["installMode"], "passive");
  EXPECT_FALSE(updater.contains("caFile")) << "the product trusts the system's root certificates only";
}

TEST(AppContext, ABuildOfItsOwnSetsVersionAndUpdateSource) {
  // The key is a short dummy, far from the 152 characters of a real one: the builder passes it
  // through without checking it. The version has a pre-release part to show that the text keeps it
  // while the numeric patch is still 1.
  BuildSettings settings{"0.2.1-rc.1", "127.0.0.1:8443", "a2V5", "/tmp/test-ca.pem"};
  shell::AppContext context = build_app_context(embedded::EmbeddedTable{}, settings);
  EXPECT_EQ(context.version, "0.2.1-rc.1");
  EXPECT_EQ(context.package.version, "0.2.1-rc.1");
  EXPECT_EQ(context.semantic_version.patch, 1u);
  EXPECT_EQ(context.updater["endpoints"], shell::Json::array({"https://127.0.0.1:8443/uploader/latest.json"}));
  EXPECT_EQ(context.updater["pubkey"], "a2V5");
  EXPECT_EQ(context.updater["caFile"], "/tmp/test-ca.pem");
}

TEST(AppContext, PermissionsGrant107OperationsToMainOnly) {
  std::vector<shell::Permission> list = page_permissions();
  EXPECT_EQ(list.size(), 107u);
  // The count of 107 would still hold if one operation were listed twice and another forgotten.
  // Comparing the size of this set with the list's catches that.
  std::set<std::string> names;
  for (const auto& p : list) {
    EXPECT_EQ(p.windows, "main") << p.operation;
    EXPECT_TRUE(shell::is_shell_operation(p.operation)) << p.operation;
    names.insert(p.operation);
  }
  EXPECT_EQ(names.size(), list.size()) << "an operation is granted twice";

  // What the page uses is granted; what it must not do is not.
  for (const char* used : {"event:listen", "event:unlisten", "window:show", "window:set_focus", "window:minimize",
                           "window:toggle_maximize", "window:close", "window:is_maximized", "window:start_dragging",
                           "window:internal_toggle_maximize", "dialog:open", "updater:check",
                           "updater:download_and_install", "process:restart"}) {
    EXPECT_TRUE(shell::permits(list, used, "main")) << used;
    // The same operation asked for from another window label must be refused, which shows that the
    // grant is tied to "main".
    EXPECT_FALSE(shell::permits(list, used, "other")) << used;
  }
  // Covers window operations left out of the list, facilities that are not granted at all, and an
  // application command, whose name has no facility prefix.
  for (const char* refused :
       {"window:hide", "window:set_size", "window:set_title", "fs:read_file", "shell:open", "cull_run"}) {
    EXPECT_FALSE(shell::permits(list, refused, "main")) << refused;
  }
}

TEST(AppContext, IconIsAnOpaqueTileWithSoftCorners) {
  shell::Icon icon = default_window_icon();
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  auto alpha = [&](int x, int y) { return icon.rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(0, 0), 0);
  // The centre pixel has to be opaque whatever is drawn there; unlike the test above, this one
  // does not depend on the picture's colours.
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(31, 31), 0);
}

}  // namespace
}  // namespace pictrail::app
