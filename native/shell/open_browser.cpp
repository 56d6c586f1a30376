/*
 * Hands a URL to GLib's default-handler launch and turns a failure into a Status with GLib's
 * message.
 */
#include "shell/open_browser.h"

#include <gio/gio.h>

namespace pictrail::shell {

Status open_with_default_handler(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  // Copied before g_clear_error frees the message.
  std::string text = error ? error->message : "no handler";
  g_clear_error(&error);
  return Error(text);
}

}  // namespace pictrail::shell
