// The application context: everything the shell needs to build the application and its windows, fixed at
// build time (identity, windows, updater settings, the page's permission list, the icon, the page's files).
// The app fills it in (app/app_context.cpp); the shell only reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/embedded_table.h"
#include "shell/shell.h"

namespace pictrail::shell {

// One window, in logical pixels. Settings not listed are the shell's defaults.
struct WindowConfig {
  std::string label = "main";
  std::string page = "index.html";  // path of the page in the embedded files
  std::string title;
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height;
  std::optional<int> max_width, max_height;
  bool visible = true;      // shown at creation
  bool decorations = true;  // system title bar and frame
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool center = false;
  bool drag_drop = true;      // dropped files reach the page as drag-and-drop events
  bool zoom_hotkeys = false;  // Ctrl with plus or minus zooms the page
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;
};

// A semantic version, as "major.minor.patch".
struct Version {
  unsigned major = 0, minor = 0, patch = 0;
};

// An RGBA image with 8 bits per channel, rows top to bottom.
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

// One shell operation the page may call ("window:show"), granted to the windows whose label matches
// `windows` ("main"; "*" matches any run of characters).
struct Permission {
  std::string operation;
  std::string windows;
};

struct AppContext {
  std::string product_name;
  std::string version;
  Version semantic_version;
  std::string identifier;  // reverse-domain; names the data folder under $XDG_DATA_HOME
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::string frontend_dist;  // where the build took the page from, for the record
  std::string dev_url;        // a development server; the shipped application never loads it
  std::vector<std::string> bundle_icons;
  Json updater;  // the updater facility's settings: endpoints, pubkey, windows install mode
  std::vector<Permission> permissions;
  Icon default_icon;
  embedded::EmbeddedTable assets;  // the page's files, each one brotli stream
};

}  // namespace pictrail::shell
