/*
 * Converts each URI through GLib and keeps the results that are on this host.
 */
#include "shell/drop_paths.h"

#include <glib.h>

#include <cstring>

namespace pictrail::shell {

std::vector<std::string> local_paths_from_uris(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    bool local = path && (!host || std::strcmp(host, "localhost") == 0);
    if (local) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

}  // namespace pictrail::shell
