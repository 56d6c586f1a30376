/*
 * Answers the path operations by name, with a JSON value or an error text. text_arg and paths_arg
 * check the arguments, base_directory maps directory names to GLib's folders, and normal gives
 * paths their final form. resolve_directory, resolve and join come first because they take other
 * arguments; the operations after them share one `path`. Paths are worked out as text, so they
 * need not exist and symbolic links are not followed.
 */
#include "shell/path_ops.h"

#include <glib.h>

#include <filesystem>
#include <vector>

namespace pictrail::shell {

namespace fs = std::filesystem;

namespace {

// GLib returns null when the desktop has no such folder set; the empty text then makes
// resolve_directory fail.
std::string special(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  return dir ? dir : "";
}

// A missing argument and one of the wrong type give the same error.
Result<std::string> text_arg(const Json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return Error(std::string("missing text argument `") + name + "`");
  return it->get<std::string>();
}

Result<std::vector<std::string>> paths_arg(const Json& args) {
  auto it = args.find("paths");
  if (it == args.end() || !it->is_array()) return Error("missing list argument `paths`");
  std::vector<std::string> out;
  for (const auto& p : *it) {
    // One entry that is not a text fails the whole list, while an empty list is accepted.
    if (!p.is_string()) return Error("`paths` must hold texts");
    out.push_back(p.get<std::string>());
  }
  return out;
}

// Lexical normal form without a trailing separator ("/a/b/../c/" -> "/a/c"), "." for an empty path.
std::string normal(const fs::path& path) {
  // lexically_normal keeps a trailing slash, so it is taken off afterwards; the size test there
  // leaves the root "/" whole.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text.empty() ? "." : text;
}

}  // namespace

// An empty result means either an unknown name or a folder the desktop has not set. The "app_"
// names add the identifier as a subfolder; app_log goes one deeper, to "logs".
std::string base_directory(std::string_view name, std::string_view identifier) {
  std::string id(identifier);
  if (name == "home") return g_get_home_dir();
  if (name == "temp") return g_get_tmp_dir();
  if (name == "cache") return g_get_user_cache_dir();
  if (name == "config") return g_get_user_config_dir();
  if (name == "data" || name == "local_data") return g_get_user_data_dir();
  if (name == "runtime") return g_get_user_runtime_dir();
  if (name == "app_data" || name == "app_local_data") return (fs::path(g_get_user_data_dir()) / id).string();
  if (name == "app_config") return (fs::path(g_get_user_config_dir()) / id).string();
  if (name == "app_cache") return (fs::path(g_get_user_cache_dir()) / id).string();
  if (name == "app_log") return (fs::path(g_get_user_data_dir()) / id / "logs").string();
  if (name == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return special(G_USER_DIRECTORY_TEMPLATES);
  if (name == "video") return special(G_USER_DIRECTORY_VIDEOS);
  return "";
}

Result<Json> run_path_operation(std::string_view operation, const Json& args, std::string_view identifier) {
  if (operation == "resolve_directory") {
    auto name = text_arg(args, "directory");
    if (!name.ok()) return Error(name.error());
    std::string base = base_directory(*name, identifier);
    if (base.empty()) return Error("unknown directory \"" + *name + "\"");
    auto extra = args.find("path");
    // `path` is optional: when absent, empty or not a text, the base is returned just as GLib
    // gives it, without passing through normal.
    if (extra != args.end() && extra->is_string() && !extra->get_ref<const std::string&>().empty()) {
      return Json(normal(fs::path(base) / extra->get<std::string>()));
    }
    return Json(base);
  }
  if (operation == "resolve" || operation == "join") {
    auto paths = paths_arg(args);
    if (!paths.ok()) return Error(paths.error());
    // "/a", "b" and "../c" join to "/a/b/../c" and come out as "/a/c"; an empty list joins to ".".
    fs::path joined;
    for (const auto& p : *paths) joined /= p;  // an absolute part starts over, as in a shell
    // For an empty list `joined` is empty and so not absolute, and resolve answers with the
    // working folder.
    if (operation == "resolve" && !joined.is_absolute()) {
      // The working folder may have been removed while the program runs: an error, never a stop.
      std::error_code ec;
      fs::path working = fs::current_path(ec);
      if (ec) return Error("no working folder to resolve \"" + joined.string() + "\" against: " + ec.message());
      joined = working / joined;
    }
    return Json(normal(joined));
  }
  // The argument is checked before the operation's name, so an unknown operation without `path`
  // reports the missing argument.
  auto path = text_arg(args, "path");
  if (!path.ok()) return Error(path.error());
  fs::path p(*path);
  if (operation == "normalize") return Json(normal(p));
  if (operation == "is_absolute") return Json(p.is_absolute());
  // Without this, "/a/b/" would have an empty file name; trimmed to "/a/b" its name is "b" and its
  // parent "/a".
  fs::path trimmed = fs::path(normal(p));
  if (operation == "dirname") {
    // The root counts as its own parent in std::filesystem, so it is refused separately. "/a"
    // gives "/", while a bare "a" has no parent.
    if (!trimmed.has_parent_path() || trimmed == trimmed.root_path()) return Error("no parent of \"" + *path + "\"");
    return Json(trimmed.parent_path().string());
  }
  if (operation == "extname") {
    std::string ext = trimmed.extension().string();
    // An extension includes its dot, so "a." yields just "." and is refused; "a.tar.gz" gives
    // "gz".
    if (ext.size() < 2) return Error("no extension in \"" + *path + "\"");
    return Json(ext.substr(1));
  }
  if (operation == "basename") {
    std::string name = trimmed.filename().string();
    // The root has no file name and ends here.
    if (name.empty() || name == "/") return Error("no file name in \"" + *path + "\"");
    auto ext = args.find("ext");
    if (ext != args.end() && ext->is_string()) {
      std::string suffix = ext->get<std::string>();
      if (!suffix.empty() && suffix.front() != '.') suffix = "." + suffix;
      // "a.jpg" becomes "a" with either "jpg" or ".jpg". The size test keeps a name that is
      // nothing but the suffix, such as ".jpg", from becoming empty.
      if (name.size() > suffix.size() && name.ends_with(suffix)) name.resize(name.size() - suffix.size());
    }
    return Json(name);
  }
  return Error("path:" + std::string(operation) + " is not available in this shell");
}

}  // namespace pictrail::shell
