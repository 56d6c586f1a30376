// The application's built-in configuration: identity, the one window, the updater's settings, the page's
// permission list and the default icon, with the page's embedded files. Nothing of it is read at run time
// or can be changed by the user; the update host and key are build settings.
#pragma once

#include <string_view>
#include <vector>

#include "base/embedded_table.h"
#include "shell/app_config.h"

namespace pictrail::app {

inline constexpr std::string_view k_product_name = "Pictrail";
inline constexpr std::string_view k_version = "0.2.0";
inline constexpr std::string_view k_identifier = "app.pictrail.uploader";
inline constexpr std::string_view k_update_path = "/uploader/latest.json";

// Builds the context around the page's files, which it takes over. Straight-line construction of
// constants: it has no error of its own.
shell::AppContext build_app_context(embedded::EmbeddedTable files);

// Body of the context thread: build_app_context on the given files. The environment variable
// PICTRAIL_TEST_FAIL_CONTEXT=1 makes it throw instead, so that tests can see the start-up's failure path.
shell::AppContext app_context_thread_main(embedded::EmbeddedTable files);

// The 107 shell operations the page in the window "main" may call.
std::vector<shell::Permission> page_permissions();

// The window's default icon: 32 x 32 RGBA.
shell::Icon default_window_icon();

}  // namespace pictrail::app
