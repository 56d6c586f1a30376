// The shell operations the page may call, by name. The permission list decides whether the page may call
// one at all; this table says what it does. Operations the permission list grants but that mean nothing
// here (menus, tray icons, images: the application uses none) are absent and answer "not available".
#include <array>
#include <cstring>

#include "shell/gtk_app.h"
#include "shell/path_ops.h"
#include "shell/updater.h"

namespace pictrail::shell {

namespace {

// --- helpers ---------------------------------------------------------------------------------------------

int scale_of(ShellWindow& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); }

// GTK and GDK count in application pixels, while the page is given device pixels, so each size is
// multiplied by the integer scale factor on its way out. A window of 1280 by 800 at scale 2 is
// reported as 2560 by 1600.
Json size_json(int width, int height, int scale) { return {{"width", width * scale}, {"height", height * scale}}; }
// The same conversion for positions. win_monitor_from_point undoes it for coordinates that come
// back from the page, so the two must change together.
Json point_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

GdkWindowState window_state(ShellWindow& w) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  return gdk ? gdk_window_get_state(gdk) : w.state;
}

// A null monitor becomes a JSON null, which lets callers pass on a GDK lookup without checking it.
// Sizes and positions are scaled by this monitor's own factor, not by that of the window that
// asked.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // The string belongs to the monitor and must not be freed. GDK may not know the model, and then
  // the name is null.
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? Json(model) : Json(nullptr)},
          {"size", size_json(geometry.width, geometry.height, scale)},
          {"position", point_json(geometry.x, geometry.y, scale)},
          {"workArea",
           {{"position", point_json(work.x, work.y, scale)}, {"size", size_json(work.width, work.height, scale)}}},
          {"scaleFactor", scale}};
}

GdkDisplay* display_of(ShellWindow& w) { return gtk_widget_get_display(GTK_WIDGET(w.window)); }

// An unrealized window is on no monitor yet, so the primary one stands in for it. A display may
// have no primary monitor, hence the last step to monitor 0. The result can still be null, which
// monitor_json accepts.
GdkMonitor* current_monitor(ShellWindow& w) {
  GdkDisplay* display = display_of(w);
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.window));
  if (gdk) return gdk_display_get_monitor_at_window(display, gdk);
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  return primary ? primary : gdk_display_get_monitor(display, 0);
}

void resolve(OpCall& call, const Json& value) { call.reply.resolve(value); }
// Answers null, for operations that have nothing to return. An operation that neither resolves nor
// rejects would leave the page waiting for its answer.
void done(OpCall& call) { call.reply.resolve(nullptr); }

// An absent argument and one of another type both give nullopt. An empty string counts as given,
// so callers that test only for nullopt let it through.
std::optional<std::string> text_arg(const Json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// --- application ---------------------------------------------------------------------------------------

void app_name(OpCall& c) { resolve(c, c.app.context().product_name); }
void app_version(OpCall& c) { resolve(c, c.app.context().version); }
void app_identifier(OpCall& c) { resolve(c, c.app.context().identifier); }
void app_bundle_type(OpCall& c) { resolve(c, nullptr); }  // not installed from a bundle we know of
// These functions report the library loaded at run time, which can be newer than the headers the
// shell was built with.
void app_shell_version(OpCall& c) {
  resolve(c, "webkitgtk " + std::to_string(webkit_get_major_version()) + "." +
                 std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version()));
}
void app_listener(OpCall& c) { done(c); }  // the application sends the page no application events here
void app_multiple_windows(OpCall& c) { resolve(c, false); }

// --- events ----------------------------------------------------------------------------------------------

void event_listen(OpCall& c) {
  auto event = text_arg(c.args, "event");
  if (!event) return c.reply.reject("event:listen needs the text argument `event`");
  // Ids come from a counter in the calling window, so they are unique within that window only.
  // Listening twice to one event makes two entries, and each has to be removed by its own id.
  uint64_t id = c.window.next_listener++;
  c.window.listeners[id] = *event;
  resolve(c, id);
}

// Looks only among the calling window's listeners, so one window cannot remove another's. A
// missing, negative or unknown id changes nothing and still counts as success, so removing twice
// does no harm.
void event_unlisten(OpCall& c) {
  auto id = c.args.find("id");
  if (id != c.args.end() && id->is_number_unsigned()) c.window.listeners.erase(id->get<uint64_t>());
  done(c);
}

// Passes no target window to deliver, unlike event_emit_to. A missing payload is sent as null.
void event_emit(OpCall& c) {
  auto event = text_arg(c.args, "event");
  if (!event) return c.reply.reject("event:emit needs the text argument `event`");
  auto payload = c.args.find("payload");
  c.app.deliver(*event, json_text(payload == c.args.end() ? Json(nullptr) : *payload));
  done(c);
}

void event_emit_to(OpCall& c) {
  auto event = text_arg(c.args, "event");
  if (!event) return c.reply.reject("event:emit_to needs the text argument `event`");
  std::string label;
  auto target = c.args.find("target");
  // The target may be a plain label, "main", or an object that carries one, {"label": "main"}. Any
  // other form leaves the label empty.
  if (target != c.args.end() && target->is_string()) label = target->get<std::string>();
  if (target != c.args.end() && target->is_object() && target->contains("label") && (*target)["label"].is_string()) {
    label = (*target)["label"].get<std::string>();
  }
  auto payload = c.args.find("payload");
  // When no window is found for the label, nothing is delivered and the caller still gets a
  // success.
  if (ShellWindow* to = c.app.window(label)) {
    c.app.deliver(*event, json_text(payload == c.args.end() ? Json(nullptr) : *payload), to);
  }
  done(c);
}

// --- windows ---------------------------------------------------------------------------------------------

void win_all(OpCall& c) {
  Json labels = Json::array();
  for (auto& w : c.app.windows()) {
    if (w->alive) labels.push_back(w->config.label);
  }
  resolve(c, labels);
}
void win_scale_factor(OpCall& c) { resolve(c, scale_of(c.window)); }
// Measures from the GdkWindow the web view draws in, so a frame or title bar around it is not
// counted. Before the view is realized, the window's own position is the nearest answer.
void win_inner_position(OpCall& c) {
  int x = 0, y = 0;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(c.window.view));
  if (gdk) {
    gdk_window_get_origin(gdk, &x, &y);
  } else {
    gtk_window_get_position(c.window.window, &x, &y);
  }
  resolve(c, point_json(x, y, scale_of(c.window)));
}
void win_outer_position(OpCall& c) {
  int x = 0, y = 0;
  gtk_window_get_position(c.window.window, &x, &y);
  resolve(c, point_json(x, y, scale_of(c.window)));
}
// The margin lies on both sides, so it is taken off twice. With a margin of 20 and a GTK size of
// 1320 by 840, around is 40 and the page has 1280 by 800, reported as 2560 by 1600 at scale 2.
void win_inner_size(OpCall& c) {
  int width = 0, height = 0;
  gtk_window_get_size(c.window.window, &width, &height);
  // The page's size: a shadow's margin around it is no part of it.
  int around = 2 * c.window.shadow_margin;
  resolve(c, size_json(width - around, height - around, scale_of(c.window)));
}
// The extents include the frame the window manager adds, which is known only for a window on
// screen. A hidden or unrealized window answers with its inner size instead.
void win_outer_size(OpCall& c) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(c.window.window));
  if (gdk && gtk_widget_get_visible(GTK_WIDGET(c.window.window))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return resolve(c, size_json(frame.width, frame.height, scale_of(c.window)));
  }
  win_inner_size(c);
}
void win_is_fullscreen(OpCall& c) { resolve(c, (window_state(c.window) & GDK_WINDOW_STATE_FULLSCREEN) != 0); }
void win_is_minimized(OpCall& c) { resolve(c, (window_state(c.window) & GDK_WINDOW_STATE_ICONIFIED) != 0); }
// GTK returns gboolean, which is an int. Without the cast to bool here and in the queries below,
// the page would receive 1 or 0 instead of true or false.
void win_is_maximized(OpCall& c) { resolve(c, bool(gtk_window_is_maximized(c.window.window))); }
void win_is_focused(OpCall& c) { resolve(c, bool(gtk_window_is_active(c.window.window))); }
void win_is_decorated(OpCall& c) { resolve(c, bool(gtk_window_get_decorated(c.window.window))); }
void win_is_resizable(OpCall& c) { resolve(c, bool(gtk_window_get_resizable(c.window.window))); }
// Both conditions must hold, and win_toggle_maximize applies the same test before it maximizes.
// Keep the two in step.
void win_is_maximizable(OpCall& c) {
  resolve(c, c.window.config.maximizable && gtk_window_get_resizable(c.window.window));
}
void win_is_minimizable(OpCall& c) { resolve(c, c.window.config.minimizable); }
void win_is_closable(OpCall& c) { resolve(c, bool(gtk_window_get_deletable(c.window.window))); }
void win_is_visible(OpCall& c) { resolve(c, bool(gtk_widget_get_visible(GTK_WIDGET(c.window.window)))); }
void win_is_enabled(OpCall& c) { resolve(c, bool(gtk_widget_get_sensitive(GTK_WIDGET(c.window.window)))); }
// GTK gives null for a window without a title; the page gets an empty string.
void win_title(OpCall& c) {
  const char* title = gtk_window_get_title(c.window.window);
  resolve(c, title ? title : "");
}
void win_current_monitor(OpCall& c) { resolve(c, monitor_json(current_monitor(c.window))); }
void win_primary_monitor(OpCall& c) { resolve(c, monitor_json(gdk_display_get_primary_monitor(display_of(c.window)))); }
void win_monitor_from_point(OpCall& c) {
  auto x = c.args.find("x"), y = c.args.find("y");
  if (x == c.args.end() || y == c.args.end() || !x->is_number() || !y->is_number()) {
    return c.reply.reject("window:monitor_from_point needs the numbers `x` and `y`");
  }
  // The page sends device pixels, so they are divided by the calling window's scale to get GDK's
  // units: x = 2600 at scale 2 looks up 1300. For a point outside all monitors GDK picks a nearby
  // one.
  int scale = scale_of(c.window);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display_of(c.window), int(x->get<double>() / scale),
                                                         int(y->get<double>() / scale));
  resolve(c, monitor_json(monitor));
}
void win_available_monitors(OpCall& c) {
  Json out = Json::array();
  GdkDisplay* display = display_of(c.window);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  }
  resolve(c, out);
}
void win_cursor_position(OpCall& c) {
  // A seat can lack a pointer, and a display can lack a seat; both end in the rejection below.
  GdkSeat* seat = gdk_display_get_default_seat(display_of(c.window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return c.reply.reject("window:cursor_position: no pointer");
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  resolve(c, point_json(x, y, scale_of(c.window)));
}
void win_theme(OpCall& c) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
  // A theme can be dark without the preference being set: either its name ends in "-dark", as in
  // Adwaita-dark, or the variant is chosen with ":dark", as in Adwaita:dark.
  bool dark = prefer_dark || (theme && g_str_has_suffix(theme, "-dark")) || (theme && g_str_has_suffix(theme, ":dark"));
  // g_object_get hands out a copy of the string, so it is freed here, after the last look at it.
  // g_free accepts null.
  g_free(theme);
  resolve(c, dark ? "dark" : "light");
}
void win_is_always_on_top(OpCall& c) { resolve(c, (window_state(c.window) & GDK_WINDOW_STATE_ABOVE) != 0); }

void win_show(OpCall& c) {
  // Checked before anything else, so a refused call does not count as the page's show in
  // note_page_show.
  if (c.app.hold_window_for_test()) return c.reply.reject("the window is held hidden for a test");
  c.app.note_page_show();
  c.app.show_window(c.window);
  done(c);
}
void win_set_focus(OpCall& c) {
  if (c.app.hold_window_for_test()) return c.reply.reject("the window is held hidden for a test");
  c.app.focus_window(c.window);
  done(c);
}
void win_close(OpCall& c) {
  // Answered before the close, since closing can take down the page that waits for the reply.
  done(c);
  gtk_window_close(c.window.window);  // as the window manager's close: the application ends with it
}
void win_minimize(OpCall& c) {
  // This is a request to the window manager. The reply does not wait for it, so
  // window:is_minimized may still say false right afterwards.
  gtk_window_iconify(c.window.window);
  done(c);
}
// Restoring a maximized window is allowed in any case; only maximizing depends on the resizable
// and maximizable settings. When those forbid it, nothing happens and the page still gets a
// success.
void win_toggle_maximize(OpCall& c) {
  if (gtk_window_is_maximized(c.window.window)) {
    gtk_window_unmaximize(c.window.window);
  } else if (gtk_window_get_resizable(c.window.window) && c.window.config.maximizable) {
    gtk_window_maximize(c.window.window);
  }
  done(c);
}
void win_start_dragging(OpCall& c) {
  // start_dragging also fails when the view is not realized or there is no pointer device; the
  // page sees the same message for those.
  if (!start_dragging(c.window)) return c.reply.reject("window:start_dragging: no mouse button is held");
  done(c);
}

// --- web views -------------------------------------------------------------------------------------------

void view_all(OpCall& c) {
  // Each window holds one web view, so the view goes by its window's label.
  Json out = Json::array();
  for (auto& w : c.app.windows()) {
    if (w->alive) out.push_back({{"label", w->config.label}, {"windowLabel", w->config.label}});
  }
  resolve(c, out);
}
void view_position(OpCall& c) { resolve(c, point_json(0, 0, 1)); }  // the web view fills its window
void view_size(OpCall& c) { win_inner_size(c); }
void view_toggle_devtools(OpCall& c) {
  if (!c.app.devtools()) return c.reply.reject("the developer tools are off");
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(c.window.view);
  // The inspector has a web view of its own only while it is open, so this tells whether to close
  // or to show it.
  if (webkit_web_inspector_get_web_view(inspector)) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  done(c);
}

// --- paths, updater, process -----------------------------------------------------------------------------

void path_op(OpCall& c) {
  // One handler serves all the path operations and tells them apart by what follows the prefix:
  // "path:join" runs "join". The prefix is cut off unchecked, so a table row that leads here must
  // have a name starting with "path:".
  std::string_view op = c.operation.substr(std::strlen("path:"));
  auto result = run_path_operation(op, c.args, c.app.context().identifier);
  if (!result.ok()) return c.reply.reject(result.error());
  resolve(c, *result);
}

// Checks, downloads and installs run on a thread of their own: the reply comes from there.
void updater_op(OpCall& c) {
  // The move gives the reply away, so nothing after this call may resolve or reject through c.
  updater_operation(c.operation.substr(std::strlen("updater:")), c.app.context(), c.args, std::move(c.reply));
}

void process_exit(OpCall& c) {
  int code = 0;
  auto it = c.args.find("code");
  // A missing code, or one that is not an integer, leaves 0; that includes 3.0, which JSON holds
  // as a floating-point number.
  if (it != c.args.end() && it->is_number_integer()) code = it->get<int>();
  // Answered first, because after quit there may be no page left to receive it. The second
  // argument of quit is what sets a restart apart from an exit.
  done(c);
  c.app.quit(code, false);
}
void process_restart(OpCall& c) {
  done(c);
  c.app.quit(0, true);
}

// For rows that belong to no facility. The dialog, updater and process rows name theirs.
constexpr std::optional<Facility> any = std::nullopt;

// Names are matched whole, and the first match wins, so a second row with the same name would
// never be reached. Where several names share a handler, it either does the same for each of them
// or, as path_op and updater_op do, reads c.operation to tell them apart.
const ShellOp k_ops[] = {
    {"app:name", app_name, any},
    {"app:version", app_version, any},
    {"app:identifier", app_identifier, any},
    {"app:bundle_type", app_bundle_type, any},
    {"app:shell_version", app_shell_version, any},
    {"app:register_listener", app_listener, any},
    {"app:remove_listener", app_listener, any},
    {"app:supports_multiple_windows", app_multiple_windows, any},

    {"event:listen", event_listen, any},
    {"event:unlisten", event_unlisten, any},
    {"event:emit", event_emit, any},
    {"event:emit_to", event_emit_to, any},

    {"path:resolve_directory", path_op, any},
    {"path:resolve", path_op, any},
    {"path:normalize", path_op, any},
    {"path:join", path_op, any},
    {"path:dirname", path_op, any},
    {"path:extname", path_op, any},
    {"path:basename", path_op, any},
    {"path:is_absolute", path_op, any},

    {"webview:get_all_webviews", view_all, any},
    {"webview:webview_position", view_position, any},
    {"webview:webview_size", view_size, any},
    {"webview:internal_toggle_devtools", view_toggle_devtools, any},

    {"window:get_all_windows", win_all, any},
    {"window:scale_factor", win_scale_factor, any},
    {"window:inner_position", win_inner_position, any},
    {"window:outer_position", win_outer_position, any},
    {"window:inner_size", win_inner_size, any},
    {"window:outer_size", win_outer_size, any},
    {"window:is_fullscreen", win_is_fullscreen, any},
    {"window:is_minimized", win_is_minimized, any},
    {"window:is_maximized", win_is_maximized, any},
    {"window:is_focused", win_is_focused, any},
    {"window:is_decorated", win_is_decorated, any},
    {"window:is_resizable", win_is_resizable, any},
    {"window:is_maximizable", win_is_maximizable, any},
    {"window:is_minimizable", win_is_minimizable, any},
    {"window:is_closable", win_is_closable, any},
    {"window:is_visible", win_is_visible, any},
    {"window:is_enabled", win_is_enabled, any},
    {"window:title", win_title, any},
    {"window:current_monitor", win_current_monitor, any},
    {"window:primary_monitor", win_primary_monitor, any},
    {"window:monitor_from_point", win_monitor_from_point, any},
    {"window:available_monitors", win_available_monitors, any},
    {"window:cursor_position", win_cursor_position, any},
    {"window:theme", win_theme, any},
    {"window:is_always_on_top", win_is_always_on_top, any},
    {"window:internal_toggle_maximize", win_toggle_maximize, any},
    {"window:close", win_close, any},
    {"window:minimize", win_minimize, any},
    {"window:set_focus", win_set_focus, any},
    {"window:show", win_show, any},
    {"window:start_dragging", win_start_dragging, any},
    {"window:toggle_maximize", win_toggle_maximize, any},

    {"dialog:open", dialog_open, Facility::dialog},
    {"dialog:save", dialog_save, Facility::dialog},
    {"dialog:message", dialog_message, Facility::dialog},

    {"updater:check", updater_op, Facility::updater},
    {"updater:download", updater_op, Facility::updater},
    {"updater:install", updater_op, Facility::updater},
    {"updater:download_and_install", updater_op, Facility::updater},

    {"process:exit", process_exit, Facility::process},
    {"process:restart", process_restart, Facility::process},
};

}  // namespace

// The pointer leads into the constant table, so it stays valid for the life of the program and
// must not be freed. Null means that the shell has no such operation, and the caller has to check
// for it.
const ShellOp* find_shell_op(std::string_view name) {
  for (const ShellOp& op : k_ops) {
    if (op.name == name) return &op;
  }
  return nullptr;
}

}  // namespace pictrail::shell
