#include "shell/gtk_app.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>

#include "base/embedded_table.h"
#include "shell/asset_server.h"
#include "shell/bridge_message.h"
#include "shell/navigation.h"
#include "shell/permissions.h"

namespace pictrail::embedded {
EmbeddedTable shell_bridge_table();  // bridge.js, embedded by the build
}

namespace pictrail::shell {

namespace {

constexpr const char* k_message_handler = "pictrail";

bool env_flag(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::strcmp(value, "0") != 0;
}

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// --- replies to the page -------------------------------------------------------------------------------

struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::atomic<bool> answered{false};
};

// A Reply whose answer reaches the page's Promise. A reply dropped without an answer rejects, so that no
// Promise of the page waits forever.
Reply page_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto* raw = new PendingReply{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context))};
  std::shared_ptr<PendingReply> pending(raw, [](PendingReply* p) {
    run_on_main([p] {
      if (!p->answered) webkit_script_message_reply_return_error_message(p->reply, "the call ended without an answer");
      webkit_script_message_reply_unref(p->reply);
      g_object_unref(p->context);
      delete p;
    });
  });
  return Reply([pending](bool ok, std::string payload) {
    pending->answered = true;
    run_on_main([pending, ok, payload = std::move(payload)] {
      if (ok) {
        JSCValue* value = jsc_value_new_string(pending->context, payload.c_str());
        webkit_script_message_reply_return_value(pending->reply, value);
        g_object_unref(value);
      } else {
        webkit_script_message_reply_return_error_message(pending->reply, payload.c_str());
      }
    });
  });
}

// --- custom schemes ------------------------------------------------------------------------------------

SchemeRequest scheme_request(WebKitURISchemeRequest* request) {
  SchemeRequest out;
  out.uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  out.path = path && *path ? path : "/";
  auto query = out.uri.find('?');
  if (query != std::string::npos) {
    auto fragment = out.uri.find('#', query);
    out.query = out.uri.substr(query + 1, fragment == std::string::npos ? std::string::npos : fragment - query - 1);
  }
  return out;
}

// Main thread: hands the response to WebKit.
void finish_scheme_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
    }
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// A responder that carries the answer to the main thread and releases the request there.
SchemeResponder scheme_responder(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return SchemeResponder([request](SchemeResponse response) {
    post_to_main([request, response = std::move(response)]() mutable {
      finish_scheme_request(request, std::move(response));
      g_object_unref(request);
    });
  });
}

struct SchemeBinding {
  ShellApp* app;
  SchemeHandler handler;
};

void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* app = static_cast<ShellApp*>(data);
  SchemeRequest parsed = scheme_request(request);
  // Only our own host: another host under our scheme would be another origin with our files.
  SchemeResponse response =
      is_own_origin(parsed.uri) ? serve_asset(app->context().assets, parsed.path) : SchemeResponse{404, {}, {}};
  finish_scheme_request(request, std::move(response));
}

void on_async_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* binding = static_cast<SchemeBinding*>(data);
  binding->handler(scheme_request(request), scheme_responder(request));
}

// --- the web view's signals ----------------------------------------------------------------------------

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);  // one window; links to the web open through open_url
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri && navigation_allowed(uri)) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document has no listeners yet: the old page's subscriptions end with it.
  if (event == WEBKIT_LOAD_STARTED) static_cast<ShellWindow*>(data)->listeners.clear();
}

void on_view_close(WebKitWebView*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (window->alive) gtk_widget_destroy(GTK_WIDGET(window->window));
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  // A crashed page would leave an empty window: load it again. Everything it keeps is in local storage.
  if (reason != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) webkit_web_view_reload(view);
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  if (event->width != window->last_width || event->height != window->last_height) {
    window->last_width = event->width;
    window->last_height = event->height;
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window->window));
    Json size = {{"width", event->width * scale}, {"height", event->height * scale}};
    window->app->deliver("shell:resized", json_text(size), window);
  }
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<ShellWindow*>(data)->state = event->new_window_state;
  return FALSE;
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<ShellWindow*>(data);
  window->app->window_destroyed(*window);
}

// --- automation (WebKitWebDriver) ----------------------------------------------------------------------

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  // WebDriver drives the window we already have, on the page it already shows.
  ShellWindow* window = static_cast<ShellApp*>(data)->window("main");
  return window && window->alive ? window->view : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<ShellApp*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "pictrail");
  const Version& v = app->context().semantic_version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), app);
}

std::string read_self_cmdline_arg0() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all.substr(0, all.find('\0'));
}

}  // namespace

void post_to_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), delete_posted);
}

void run_on_main(std::function<void()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
  } else {
    post_to_main(std::move(fn));
  }
}

std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

ShellApp::ShellApp() {
  gchar* uuid = g_uuid_string_random();
  token_ = uuid;
  g_free(uuid);
  automation_ = env_flag("PICTRAIL_AUTOMATION");
  hold_window_ = env_flag("PICTRAIL_TEST_HOLD_WINDOW");
  devtools_ = env_flag("PICTRAIL_DEVTOOLS");
  trace_startup_ = env_flag("PICTRAIL_TRACE_STARTUP");
  if (const char* answer = std::getenv("PICTRAIL_TEST_DIALOG_OPEN")) dialog_answer_ = answer;
}

// --- AppHandle -----------------------------------------------------------------------------------------

void ShellApp::emit(std::string_view event, const Json& payload) {
  // The JSON text is made here, off the main thread; the main thread only hands it to the pages.
  post_to_main([this, event = std::string(event), text = json_text(payload)] { deliver(event, text); });
}

void ShellApp::post(std::function<void()> fn) { post_to_main(std::move(fn)); }

bool ShellApp::has_window(std::string_view label) {
  if (label == "main") return main_alive_.load();
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  run_on_main([this, label = std::string(label), answer] {
    ShellWindow* w = window(label);
    answer->set_value(w && w->alive);
  });
  return future.wait_for(std::chrono::seconds(5)) == std::future_status::ready && future.get();
}

std::optional<bool> ShellApp::is_visible(std::string_view label) {
  auto answer = std::make_shared<std::promise<std::optional<bool>>>();
  auto future = answer->get_future();
  run_on_main([this, label = std::string(label), answer] {
    ShellWindow* w = window(label);
    answer->set_value(w && w->alive ? std::optional<bool>(gtk_widget_get_visible(GTK_WIDGET(w->window)))
                                    : std::nullopt);
  });
  // A loop that no longer runs cannot answer: the question fails rather than hangs.
  if (future.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

void ShellApp::show(std::string_view label) {
  post_to_main([this, label = std::string(label)] {
    if (ShellWindow* w = window(label)) show_window(*w);
  });
}

void ShellApp::set_focus(std::string_view label) {
  post_to_main([this, label = std::string(label)] {
    if (ShellWindow* w = window(label)) focus_window(*w);
  });
}

// --- main thread ---------------------------------------------------------------------------------------

ShellWindow* ShellApp::window(std::string_view label) {
  for (auto& w : windows_) {
    if (w->config.label == label && w->alive) return w.get();
  }
  return nullptr;
}

void ShellApp::show_window(ShellWindow& w) {
  if (w.alive) gtk_widget_show(GTK_WIDGET(w.window));
}

void ShellApp::focus_window(ShellWindow& w) {
  if (w.alive) gtk_window_present_with_time(w.window, GDK_CURRENT_TIME);
}

void ShellApp::note_page_show() {
  if (!trace_startup_ || traced_) return;
  traced_ = true;
  std::fprintf(stderr, "pictrail: first render at %lld ms\n", static_cast<long long>(g_get_real_time() / 1000));
}

void ShellApp::window_destroyed(ShellWindow& destroyed) {
  destroyed.alive = false;
  destroyed.window = nullptr;
  destroyed.view = nullptr;
  if (destroyed.config.label == "main") main_alive_ = false;
  for (const auto& other : windows_) {
    if (other->alive) return;
  }
  quit(0, false);  // the last window closed ends the application
}

void ShellApp::quit(int code, bool restart) {
  // The first request decides: windows destroyed while the application ends must not turn a restart or
  // an exit code into a plain close.
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = code;
  restart_ = restart;
  if (gtk_main_level() > 0) gtk_main_quit();
}

void ShellApp::deliver(const std::string& event, const std::string& payload_json, ShellWindow* to) {
  std::string script;
  for (auto& w : windows_) {
    if (!w->alive || (to && to != w.get())) continue;
    bool listened = false;
    for (const auto& [id, name] : w->listeners) listened = listened || name == event;
    if (!listened) continue;  // events nobody listens to cost the page nothing
    if (script.empty()) {
      script = "window.__PICTRAIL__&&window.__PICTRAIL__.deliver(" + json_text(Json(event)) + "," + payload_json + ");";
    }
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
}

void ShellApp::handle_page_call(ShellWindow& w, std::string cmd, Json args, Reply reply) {
  if (is_shell_operation(cmd)) {
    if (!permits(context_.permissions, cmd, w.config.label)) {
      reply.reject(cmd + " is not allowed");
      return;
    }
    const ShellOp* op = find_shell_op(cmd);
    if (!op || (op->needs && !facilities.count(*op->needs))) {
      reply.reject(cmd + " is not available in this application");
      return;
    }
    OpCall call{*this, w, op->name, args, std::move(reply)};
    op->fn(call);
    return;
  }
  Invocation invocation{cmd, std::move(args), reply};
  if (!invoke_handler || !invoke_handler(invocation)) reply.reject("command " + cmd + " not found");
}

namespace {

gboolean on_page_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  Reply answer = page_reply(reply, jsc_value_get_context(value));
  // Only our own page in the top frame: the main frame must be on our origin, and the message must carry
  // the token that only the bridge script of that frame knows.
  const char* uri = w->alive ? webkit_web_view_get_uri(w->view) : nullptr;
  if (!uri || !is_own_origin(uri) || !jsc_value_is_string(value)) {
    answer.reject(std::string(k_refused_caller));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  auto call = read_page_call(text ? text : "", w->app->token_for_bridge());
  g_free(text);
  if (!call.ok()) {
    answer.reject(call.error());
    return TRUE;
  }
  w->app->handle_page_call(*w, std::move(call->cmd), std::move(call->args), std::move(answer));
  return TRUE;
}

}  // namespace

WebKitWebContext* ShellApp::web_context() {
  if (web_context_) return web_context_;
  // Persistent storage (the page's local storage among it) under the identifier's own folders.
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + context_.identifier;
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + context_.identifier;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  webkit_web_context_register_uri_scheme(web_context_, std::string(k_app_scheme).c_str(), on_app_scheme, this, nullptr);
  for (auto& [scheme, handler] : schemes) {
    auto* binding = new SchemeBinding{this, handler};  // lives as long as the context
    webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), on_async_scheme, binding,
                                           [](gpointer p) { delete static_cast<SchemeBinding*>(p); });
  }
  return web_context_;
}

void ShellApp::create_window(const WindowConfig& config) {
  auto owned = std::make_unique<ShellWindow>();
  ShellWindow& w = *owned;
  w.app = this;
  w.config = config;
  windows_.push_back(std::move(owned));

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + k_message_handler).c_str(),
                   G_CALLBACK(on_page_message), &w);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, k_message_handler, nullptr);
  Json bridge_config = {{"handler", k_message_handler},
                        {"token", token_},
                        {"protocol", std::string(k_app_scheme) + ":"},
                        {"host", std::string(k_app_host)},
                        {"label", config.label}};
  std::string source = bridge_source_ + "(" + json_text(bridge_config) + ");";
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", devtools_, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-write-console-messages-to-stdout", devtools_, nullptr);
  w.view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(), "user-content-manager", content,
                                   "settings", settings, "is-controlled-by-automation", automation_, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(w.view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
  g_signal_connect(w.view, "load-changed", G_CALLBACK(on_load_changed), &w);
  g_signal_connect(w.view, "close", G_CALLBACK(on_view_close), &w);
  g_signal_connect(w.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
  // Start loading before the window exists: the web process starts while GTK builds the rest.
  webkit_web_view_load_uri(w.view, app_url(config.page).c_str());

  w.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w.alive = true;
  gtk_window_set_title(w.window, config.title.c_str());
  gtk_window_set_default_size(w.window, config.width, config.height);
  gtk_window_set_decorated(w.window, config.decorations);
  gtk_window_set_resizable(w.window, config.resizable);
  gtk_window_set_deletable(w.window, config.closable);
  gtk_window_set_accept_focus(w.window, config.focus);
  if (config.center) gtk_window_set_position(w.window, GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  int mask = 0;
  if (config.min_width || config.min_height) {
    hints.min_width = config.min_width.value_or(0);
    hints.min_height = config.min_height.value_or(0);
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    hints.max_width = config.max_width.value_or(G_MAXINT16);
    hints.max_height = config.max_height.value_or(G_MAXINT16);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(w.window, nullptr, &hints, GdkWindowHints(mask));
  const Icon& icon = context_.default_icon;
  if (icon.width > 0 && icon.rgba.size() == size_t(icon.width) * size_t(icon.height) * 4) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                 icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(w.window, pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  gtk_widget_show(GTK_WIDGET(w.view));
  g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), &w);
  g_signal_connect(w.window, "window-state-event", G_CALLBACK(on_window_state), &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_window_destroy), &w);
  if (config.drag_drop) connect_input_signals(w);
  if (config.label == "main") main_alive_ = true;
  if (config.visible) gtk_widget_show(GTK_WIDGET(w.window));
}

Result<int> ShellApp::run(AppContext context) {
  context_ = std::move(context);
  auto bridge = embedded::shell_bridge_table().find("/bridge.js");
  if (!bridge) return Error("the bridge script is missing from the build");
  bridge_source_ = std::string(*bridge);

  g_set_prgname(context_.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return Error(std::string("cannot open the display \"") + (display ? display : "") + "\"");
  }
  g_set_application_name(context_.product_name.c_str());

  // The windows are made once the loop runs, then the setup hook is called.
  post_to_main([this] {
    for (const WindowConfig& config : context_.windows) create_window(config);
    if (setup_hook) setup_hook(*this);
  });
  gtk_main();

  main_alive_ = false;
  for (auto& w : windows_) {
    if (w->alive) gtk_widget_destroy(GTK_WIDGET(w->window));
  }
  if (restart_) {
    // The same executable again, with the same environment; WebKit's helper processes end with our
    // connections to them.
    std::string self = "/proc/self/exe";
    std::string arg0 = read_self_cmdline_arg0();
    char* argv[] = {arg0.data(), nullptr};
    execv(self.c_str(), argv);
    return Error(std::string("cannot restart: ") + std::strerror(errno));
  }
  return exit_code_;
}

// --- Builder -------------------------------------------------------------------------------------------

Builder::Builder() : app_(new ShellApp()) {}
Builder::~Builder() = default;  // the application outlives the builder: threads may still hold the handle

Builder& Builder::facility(Facility facility) {
  app_->facilities.insert(facility);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  app_->setup_hook = std::move(hook);
  return *this;
}

Builder& Builder::async_scheme(std::string scheme, SchemeHandler handler) {
  app_->schemes.emplace_back(std::move(scheme), std::move(handler));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  app_->invoke_handler = std::move(handler);
  return *this;
}

AppHandle& Builder::handle() { return *app_; }

Result<int> Builder::run(AppContext context) { return app_->run(std::move(context)); }

}  // namespace pictrail::shell
