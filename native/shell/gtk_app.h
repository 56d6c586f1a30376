// The GTK backend of the shell (internal to native/shell: the only header that includes GTK and WebKit):
// gtk_app.cpp (life cycle), gtk_window.cpp (windows), gtk_bridge.cpp (the page's calls and events),
// gtk_schemes.cpp (URI schemes), gtk_ops.cpp (shell operations), gtk_dialogs.cpp and gtk_input.cpp.
//
// Threads: every GTK, WebKit and JavaScriptCore call happens on the main thread. Other threads reach it
// through post_to_main (g_idle_add_full); a thread that needs an answer waits on a promise that the main
// thread fulfils.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/app_config.h"
#include "shell/application.h"
#include "shell/rendering.h"
#include "shell/shell.h"

namespace pictrail::shell {

// Runs fn on the main thread later, never inside the caller.
void post_to_main(std::function<void()> fn);
// Runs fn now when called on the main thread inside the running loop, else as post_to_main does.
void run_on_main(std::function<void()> fn);

class ShellApp;

// A file drag over one window, from its first motion to its drop or leave.
struct DragState {
  GdkDragContext* context = nullptr;  // identifies the drag; not owned
  std::vector<std::string> paths;
  bool entered = false;     // the page has been told; only drags that carry local files are told
  guint pending_leave = 0;  // GTK sends leave right before drop: the leave is reported only if no drop follows
};

// The last mouse button press on a window's web view, for moving the window from a drag region.
struct LastPress {
  guint button = 0;
  double x_root = 0, y_root = 0;
  guint32 time = 0;
};

struct ShellWindow {
  ShellApp* app = nullptr;
  WindowConfig config;
  GtkWindow* window = nullptr;  // owned by GTK until destroyed
  WebKitWebView* view = nullptr;
  bool alive = false;
  int last_width = 0, last_height = 0;  // for resize events
  GdkWindowState state = GdkWindowState(0);
  std::map<uint64_t, std::string> listeners;  // id -> event name, for the page now loaded
  uint64_t next_listener = 1;
  DragState drag;
  LastPress press;
  bool edge_cursor = false;  // we replaced the web view's cursor at an edge
  // Drawn with an alpha channel, for a shadow in a transparent margin where a compositor runs; the margin
  // shown now (none while maximised or without a compositor).
  bool shadowed = false;
  int shadow_margin = 0;
  gulong composited_handler = 0;  // on the window's screen
  // Closing: the page is being (or has been) unloaded, so that its "pagehide" handlers run before the
  // window goes; the callbacks wait for that.
  bool unloading = false;
  bool unloaded = false;
  std::vector<std::function<void()>> on_unloaded;
};

// One of the page's calls of a shell operation.
struct OpCall {
  ShellApp& app;
  ShellWindow& window;
  std::string_view operation;
  const Json& args;
  Reply reply;
};

using OpFn = void (*)(OpCall& call);

struct ShellOp {
  std::string_view name;
  OpFn fn;
  std::optional<Facility> needs;  // answered only when the application added this facility
};

// The operation of that name, or null when this shell has none (granted or not).
const ShellOp* find_shell_op(std::string_view name);

// Dialog operations (gtk_dialogs.cpp).
void dialog_open(OpCall& call);
void dialog_save(OpCall& call);
void dialog_message(OpCall& call);

// Input on the web view (gtk_input.cpp): edge resizing, the press a drag region moves the window with,
// and file drags.
void connect_input_signals(ShellWindow& window);
bool start_dragging(ShellWindow& window);

// The bridge (gtk_bridge.cpp): a content manager for a new window's web view that takes the page's calls
// and injects the bridge script, configured with this run's token and how the page is drawn, into our
// page's top frame.
WebKitUserContentManager* bridge_content_manager(ShellWindow& window, const std::string& bridge_source,
                                                 const std::string& token, Rendering rendering);

// Schemes (gtk_schemes.cpp): app:// for the page's files and the application's own asynchronous schemes.
void register_schemes(ShellApp& app, WebKitWebContext* context);

// The renderer (GL_RENDERER) of a GL context made on this machine; empty when none can be made. Safe on any
// thread; opens no connection to the display server.
std::optional<std::string> probe_gl_renderer();

class ShellApp final : public AppHandle {
 public:
  ShellApp();
  ShellApp(const ShellApp&) = delete;
  ShellApp& operator=(const ShellApp&) = delete;

  // AppHandle, from any thread.
  void emit(std::string_view event, const Json& payload) override;
  void post(std::function<void()> fn) override;
  bool has_window(std::string_view label) override;
  std::optional<bool> is_visible(std::string_view label) override;
  void show(std::string_view label) override;
  void set_focus(std::string_view label) override;

  // Registration, before run.
  std::set<Facility> facilities;
  SetupHook setup_hook;
  std::vector<std::pair<std::string, SchemeHandler>> schemes;
  InvokeHandler invoke_handler;

  Result<int> run(AppContext context);

  // Main thread only, from here on.
  const AppContext& context() const { return context_; }
  ShellWindow* window(std::string_view label);
  std::vector<std::unique_ptr<ShellWindow>>& windows() { return windows_; }

  // Sends an event to the listeners of one window's page, or of every window's when `to` is null.
  void deliver(const std::string& event, const std::string& payload_json, ShellWindow* to = nullptr);
  // The page's call, checked and routed: shell operations by the permission list, commands to the
  // invoke handler.
  void handle_page_call(ShellWindow& window, std::string cmd, Json args, Reply reply);

  void show_window(ShellWindow& window);
  void focus_window(ShellWindow& window);
  // Called when a window's GTK window is destroyed.
  void window_destroyed(ShellWindow& window);
  // A window asked to close (its close button, the window manager, the page): it is hidden at once and
  // destroyed once its page has been unloaded; the last one ends the application.
  void close_window(ShellWindow& window);
  // The page of a closing window has been unloaded.
  void page_unloaded(ShellWindow& window);
  // Ends the event loop once every page has been unloaded and what the pages wrote to their storage is
  // on disk; the process then ends with `code`, or starts again when `restart`.
  void quit(int code, bool restart);

  bool hold_window_for_test() const { return hold_window_; }
  const std::optional<std::string>& dialog_answer_for_test() const { return dialog_answer_; }
  const std::optional<std::string>& dialog_start_report_for_test() const { return dialog_start_report_; }
  bool devtools() const { return devtools_; }
  void note_page_show();  // the startup trace
  const std::string& token_for_bridge() const { return token_; }

 private:
  void create_window(const WindowConfig& config);
  void decide_rendering(std::optional<std::string_view> chosen, const std::optional<std::string>& renderer);
  WebKitWebContext* web_context();
  // Unloads the window's page (it runs its "pagehide" handlers), then calls `then`.
  void unload_page(ShellWindow& window, std::function<void()> then);
  // Unloads every page, waits until the storage process has taken what they wrote, then calls `then`;
  // after k_unload_limit at most.
  void unload_pages(std::function<void()> then);

  AppContext context_;
  std::string token_;  // known only to the bridge script in our page's top frame
  std::string bridge_source_;
  WebKitWebContext* web_context_ = nullptr;
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  std::atomic<bool> main_alive_{false};  // the window "main" exists (read by other threads)
  bool quitting_ = false;
  int exit_code_ = 0;
  bool restart_ = false;
  bool automation_ = false;
  bool hold_window_ = false;
  bool devtools_ = false;
  bool trace_startup_ = false;
  bool traced_ = false;
  Rendering rendering_ = Rendering::gpu;  // decided before the first web view
  std::optional<std::string> dialog_answer_;
  std::optional<std::string> dialog_start_report_;  // the file that learns where a folder dialog starts
};

}  // namespace pictrail::shell
