/*
 * Assembles the fixed configuration the shell starts from, and decides which shell operations the
 * page may call. Control enters through app_context_thread_main, which either throws on request in
 * the tests' build or hands over to build_app_context. That function fills one context in a
 * straight line, taking version, update host and key from the BuildSettings it is given and the
 * rest from constants, the permission list and the embedded icon table. Nothing is shared or kept
 * between calls, so two calls with different settings yield independent contexts.
 */
#include "app/app_context.h"

#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "base/test_hooks.h"
#include "shell/semver.h"

namespace pictrail::embedded {
// The window icon's pixels as "/32x32.rgba". Defined by the build (native/app/CMakeLists.txt).
EmbeddedTable window_icon_table();
}  // namespace pictrail::embedded

namespace pictrail::app {

namespace {

// Build settings (see native/app/CMakeLists.txt): where updates come from and the key that signs them.
#ifndef PICTRAIL_UPDATE_HOST
#error "PICTRAIL_UPDATE_HOST must be set by the build"
#endif
#ifndef PICTRAIL_UPDATE_PUBKEY
#error "PICTRAIL_UPDATE_PUBKEY must be set by the build"
#endif

// Appends one entry per operation, named facility, colon, operation: "event" with "listen" becomes
// "event:listen", bound to the window labelled "main". It does not look for duplicates, so an
// operation named in two calls would be listed twice; the three "window" calls below therefore
// have to stay disjoint.
void grant(std::vector<shell::Permission>& list, std::string_view facility,
           std::initializer_list<std::string_view> operations) {
  for (std::string_view op : operations) {
    list.push_back({std::string(facility) + ":" + std::string(op), "main"});
  }
}

// Keeps only the three numbers of a version: "0.2.1-rc.1" gives 0, 2, 1 and loses its pre-release
// part. Text that does not parse falls back to a default SemVer instead of raising an error.
shell::Version parse_version(std::string_view text) {
  shell::SemVer v = shell::parse_semver(text).value_or(shell::SemVer{});
  return {unsigned(v.major), unsigned(v.minor), unsigned(v.patch)};
}

}  // namespace

// The empty last field is the CA file, which makes build_app_context leave "caFile" out of the
// updater's settings.
BuildSettings release_build_settings() {
  return {std::string(k_version), PICTRAIL_UPDATE_HOST, PICTRAIL_UPDATE_PUBKEY, ""};
}

std::vector<shell::Permission> page_permissions() {
  std::vector<shell::Permission> list;
  // 107 is the sum of the groups below: 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 27 + 1 + 6 + 3 + 4 + 2.
  // It only sizes the allocation here, but the tests check the same total, so adding or removing
  // an operation means changing both.
  list.reserve(107);
  grant(list, "app",
        {"name", "version", "identifier", "bundle_type", "shell_version", "register_listener", "remove_listener",
         "supports_multiple_windows"});
  grant(list, "event", {"listen", "unlisten", "emit", "emit_to"});
  grant(list, "image", {"new", "from_bytes", "from_path", "rgba", "size"});
  grant(list, "menu",
        {"new",
         "create_default",
         "append",
         "prepend",
         "insert",
         "remove",
         "remove_at",
         "items",
         "get",
         "popup",
         "set_as_app_menu",
         "set_as_window_menu",
         "set_as_windows_menu",
         "set_as_help_menu",
         "text",
         "set_text",
         "is_enabled",
         "set_enabled",
         "is_checked",
         "set_checked",
         "set_accelerator",
         "set_icon"});
  grant(list, "path",
        {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"});
  grant(list, "resources", {"close"});
  grant(list, "tray",
        {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
         "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
  grant(list, "webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
  // The windows' read-only queries, the maximise toggle of a drag region's double click, and six actions.
  grant(list, "window",
        {"get_all_windows",    "scale_factor",       "inner_position",  "outer_position",  "inner_size",
         "outer_size",         "is_fullscreen",      "is_minimized",    "is_maximized",    "is_focused",
         "is_decorated",       "is_resizable",       "is_maximizable",  "is_minimizable",  "is_closable",
         "is_visible",         "is_enabled",         "title",           "current_monitor", "primary_monitor",
         "monitor_from_point", "available_monitors", "cursor_position", "theme",           "is_always_on_top",
         "activity_name",      "scene_identifier"});
  grant(list, "window", {"internal_toggle_maximize"});
  grant(list, "window", {"close", "minimize", "set_focus", "show", "start_dragging", "toggle_maximize"});
  grant(list, "dialog", {"message", "open", "save"});
  grant(list, "updater", {"check", "download", "install", "download_and_install"});
  grant(list, "process", {"exit", "restart"});
  return list;
}

shell::Icon default_window_icon() {
  // Rendered with the other icons from packaging/icons/icon-small.svg (tools/icons/render).
  constexpr int k_size = 32;
  // A missing table entry becomes an empty view, so it fails the size check below in the same way
  // as an image of the wrong size.
  std::string_view pixels = embedded::window_icon_table().find("/32x32.rgba").value_or("");
  // Four bytes per pixel make 32 * 32 * 4 = 4096 bytes. The cast comes first so that the product
  // is computed as size_t, the type it is compared with.
  if (pixels.size() != size_t(k_size) * k_size * 4) return {};  // the build checks it; the shell then sets none
  return {k_size, k_size, std::vector<uint8_t>(pixels.begin(), pixels.end())};
}

shell::AppContext build_app_context(embedded::EmbeddedTable files, const BuildSettings& settings) {
  shell::AppContext context;
  context.product_name = std::string(k_product_name);
  context.version = settings.version;
  context.identifier = std::string(k_identifier);

  shell::WindowConfig main;
  // This label is the one page_permissions grants to. Renaming the window here alone would leave
  // its page without permissions.
  main.label = "main";
  main.page = "index.html";
  main.title = "Pictrail";
  main.width = 1240;
  main.height = 820;
  main.min_width = 1000;
  main.min_height = 600;
  main.visible = false;      // the page shows it after its first render
  main.decorations = false;  // the page draws its own controls
  main.zoom_hotkeys = false;
  context.windows.push_back(main);

  context.frontend_dist = "../dist";
  context.dev_url = "http://localhost:1420";
  context.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                          "icons/icon.ico"};
  // The endpoint is joined from scheme, host and path, so update_host must carry neither a scheme
  // nor a trailing slash. The inner braces around it make "endpoints" an array with one element.
  context.updater = {
      {"endpoints", {"https://" + settings.update_host + std::string(k_update_path)}},
      {"pubkey", settings.update_pubkey},
      {"windows", {{"installMode", "passive"}}},
  };
  // The key is left out altogether when there is no CA file, instead of being present with an
  // empty value.
  if (!settings.update_ca_file.empty()) context.updater["caFile"] = settings.update_ca_file;
  // Derived from the same string as context.version, so the numeric and the textual version cannot
  // drift apart.
  context.semantic_version = parse_version(settings.version);
  context.package = {
      "Pictrail", settings.version, {}, "Watches a folder and sends new photos to a Pictrail gallery.", "pictrail"};
  context.permissions = page_permissions();
  context.default_icon = default_window_icon();
  context.assets = files;
  return context;
}

shell::AppContext app_context_thread_main(embedded::EmbeddedTable files, const BuildSettings& settings) {
  const char* fail = test_hook("PICTRAIL_TEST_FAIL_CONTEXT");
  // Only the exact value "1" triggers the failure; an unset hook or any other text builds the
  // context as usual. The exception leaves this function, so whoever runs it has to catch it.
  if (fail && std::strcmp(fail, "1") == 0) throw std::runtime_error("asked to fail by PICTRAIL_TEST_FAIL_CONTEXT");
  return build_app_context(files, settings);
}

}  // namespace pictrail::app
