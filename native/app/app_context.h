// The application's built-in configuration: identity, the one window, the updater's settings, the page's
// permission list and the default icon, with the page's embedded files. Nothing of it is read at run time
// or can be changed by the user; the update host and key are build settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/version.h"  // k_version, made by the build
#include "base/embedded_table.h"
#include "shell/app_config.h"

namespace pictrail::app {

inline constexpr std::string_view k_product_name = "Pictrail";
inline constexpr std::string_view k_identifier = "app.pictrail.uploader";
inline constexpr std::string_view k_update_path = "/uploader/latest.json";

// What one build of the application is: its version, where it looks for updates and the key their
// signatures must verify with. The product's come from the build (native/app/CMakeLists.txt); the update
// tests build copies of their own (tests/e2e/update_app.cpp).
struct BuildSettings {
  std::string version;
  std::string update_host;     // host, or host:port; the manifest is https://<host>/uploader/latest.json
  std::string update_pubkey;   // base64 of a minisign public-key file (152 characters)
  std::string update_ca_file;  // test builds only: the one certificate trusted for updates
};

// The product's settings.
BuildSettings release_build_settings();

// Builds the context around the page's files, which it takes over. Straight-line construction of
// constants: it has no error of its own.
shell::AppContext build_app_context(embedded::EmbeddedTable files,
                                    const BuildSettings& settings = release_build_settings());

// Body of the context thread: build_app_context on the given files. In the tests' build (base/test_hooks.h)
// PICTRAIL_TEST_FAIL_CONTEXT=1 makes it throw instead, so that tests can see the start-up's failure path.
shell::AppContext app_context_thread_main(embedded::EmbeddedTable files,
                                          const BuildSettings& settings = release_build_settings());

// The 107 shell operations the page in the window "main" may call.
std::vector<shell::Permission> page_permissions();

// The window's default icon: 32 x 32 RGBA.
shell::Icon default_window_icon();

}  // namespace pictrail::app
