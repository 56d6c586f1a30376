// The shell's life cycle: the main-thread queue, the application from its context to the end of its event
// loop (or a restart), the shared web context and automation, and the Builder.
#include "shell/gtk_app.h"

#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <thread>

#include "base/embedded_table.h"
#include "base/test_hooks.h"
#include "shell/color_scheme.h"
#include "shell/navigation.h"
#include "shell/self_replace.h"

namespace pictrail::embedded {
EmbeddedTable shell_bridge_table();  // bridge.js, embedded by the build
}

namespace pictrail::shell {

namespace {

bool is_set(const char* value) { return value && *value && std::strcmp(value, "0") != 0; }

// With either of these naming an address, WebKit serves its inspector there to any program of this
// computer that connects: one could run script in the page and, through the bridge, read the device key.
// Only the tests' build keeps them, for WebDriver. Called before any thread of ours or WebKit's runs.
void close_remote_inspector() {
  if (k_test_hooks) return;
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

// The web inspector in the window (developer extras) is the user's choice: PICTRAIL_DEVTOOLS=1, and said so.
bool devtools_asked() {
  const char* value = std::getenv("PICTRAIL_DEVTOOLS");
  if (!value || std::strcmp(value, "1") != 0) return false;
  std::fprintf(stderr,
               "pictrail: the web inspector is on, as PICTRAIL_DEVTOOLS=1 asks; what runs in it can do all "
               "that the page can, read the device key too\n");
  return true;
}

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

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

// Registers GIO's socket address types on this thread, before any other thread runs. Connecting to the
// session bus (which GIO does on a worker thread of its own, for the colour scheme or the key store)
// registers them too, and registering a type that has interfaces waits for every class being
// initialised to finish. The web engine creates one of these addresses (its inspector's, under automation)
// while its classes are initialised on the main thread: with the registration under way on a worker at that
// moment, each thread waits for the other, and the application never shows its window.
void register_socket_types() {
  g_type_ensure(G_TYPE_INET_ADDRESS);
  g_type_ensure(G_TYPE_INET_SOCKET_ADDRESS);
  g_type_ensure(G_TYPE_UNIX_SOCKET_ADDRESS);
  g_type_ensure(G_TYPE_PROXY_ADDRESS);
  g_type_ensure(G_TYPE_NETWORK_ADDRESS);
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

ShellApp::ShellApp() {
  gchar* uuid = g_uuid_string_random();
  token_ = uuid;
  g_free(uuid);
  close_remote_inspector();
  automation_ = is_set(test_hook("PICTRAIL_AUTOMATION"));
  hold_window_ = is_set(test_hook("PICTRAIL_TEST_HOLD_WINDOW"));
  devtools_ = devtools_asked();
  trace_startup_ = is_set(std::getenv("PICTRAIL_TRACE_STARTUP"));
  if (const char* answer = test_hook("PICTRAIL_TEST_DIALOG_OPEN")) dialog_answer_ = answer;
  if (const char* report = test_hook("PICTRAIL_TEST_DIALOG_START")) dialog_start_report_ = report;
}

void ShellApp::post(std::function<void()> fn) { post_to_main(std::move(fn)); }

void ShellApp::note_page_show() {
  if (!trace_startup_ || traced_) return;
  traced_ = true;
  std::fprintf(stderr, "pictrail: first render at %lld ms\n", static_cast<long long>(g_get_real_time() / 1000));
}

void ShellApp::quit(int code, bool restart) {
  // The first request decides: windows destroyed while the application ends must not turn a restart or
  // an exit code into a plain close.
  if (quitting_) return;
  quitting_ = true;
  exit_code_ = code;
  restart_ = restart;
  // The pages save what they keep when they are hidden for unloading ("pagehide"): let them, and let the
  // storage process take it, before the loop ends and the process (and its web processes) with it. A
  // restart is asked for by the page itself once an update has been downloaded and installed, seconds after
  // anything it keeps was saved: it goes at once.
  if (restart) {
    if (gtk_main_level() > 0) gtk_main_quit();
    return;
  }
  unload_pages([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

namespace {

// A page stuck in its handlers, or a storage process that never answers, keeps the application from
// ending no longer than this.
constexpr guint k_unload_limit_ms = 3000;

struct UnloadWait {
  int pages = 0;
  bool done = false;
  std::function<void()> then;
  WebKitWebsiteDataManager* storage = nullptr;

  void finish() {
    if (done) return;
    done = true;
    auto next = std::move(then);
    next();
  }
};

void on_storage_fetched(GObject* manager, GAsyncResult* result, gpointer data) {
  auto* wait = static_cast<std::shared_ptr<UnloadWait>*>(data);
  GList* records = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
  g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
  (*wait)->finish();
  delete wait;
}

}  // namespace

void ShellApp::unload_pages(std::function<void()> then) {
  auto wait = std::make_shared<UnloadWait>();
  wait->then = std::move(then);
  if (web_context_) wait->storage = webkit_web_context_get_website_data_manager(web_context_);
  // Once the pages are gone: a question to the storage process, answered after it has handled what the
  // pages sent it before (their writes arrive on its own queue first).
  auto pages_done = [wait] {
    if (wait->done) return;
    if (!wait->storage) return wait->finish();
    webkit_website_data_manager_fetch(wait->storage, WEBKIT_WEBSITE_DATA_LOCAL_STORAGE, nullptr, on_storage_fetched,
                                      new std::shared_ptr<UnloadWait>(wait));
  };
  for (auto& w : windows_) {
    if (!w->alive) continue;
    gtk_widget_hide(GTK_WIDGET(w->window));
    ++wait->pages;
  }
  if (wait->pages == 0) return pages_done();
  for (auto& w : windows_) {
    if (!w->alive) continue;
    unload_page(*w, [wait, pages_done] {
      if (--wait->pages == 0) pages_done();
    });
  }
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, k_unload_limit_ms,
      [](gpointer data) -> gboolean {
        (*static_cast<std::shared_ptr<UnloadWait>*>(data))->finish();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<UnloadWait>(wait),
      [](gpointer data) { delete static_cast<std::shared_ptr<UnloadWait>*>(data); });
}

void ShellApp::decide_rendering(std::optional<std::string_view> chosen, const std::optional<std::string>& renderer) {
  rendering_ = choose_rendering(chosen, renderer);
  if (!trace_startup_) return;
  if (chosen && parse_rendering(*chosen)) {
    std::fprintf(stderr, "pictrail: drawing the page on the %s, as PICTRAIL_RENDERING asks\n",
                 rendering_name(rendering_));
  } else {
    std::fprintf(stderr, "pictrail: drawing the page on the %s (GL renderer: %s)\n", rendering_name(rendering_),
                 renderer ? renderer->c_str() : "none");
  }
}

WebKitWebContext* ShellApp::web_context() {
  if (web_context_) return web_context_;
  // Persistent storage (the page's local storage among it) under the identifier's own folders.
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + context_.identifier;
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + context_.identifier;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // One page of our own, showing thousands of previews: the browser's default in-memory cache keeps every
  // decoded picture for a minute and grows to half a gigabyte. The document browser's is bounded to a few
  // dozen megabytes of pictures no longer shown.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  register_schemes(*this, web_context_);
  return web_context_;
}

Result<int> ShellApp::run(AppContext context) {
  context_ = std::move(context);
  (void)application_path();  // noted now, before an update can replace the file behind it
  auto bridge = embedded::shell_bridge_table().find("/bridge.js");
  if (!bridge) return Error("the bridge script is missing from the build");
  bridge_source_ = std::string(*bridge);

  // How the page is drawn is decided before the first web view: the GL probe runs while GTK starts, on a
  // thread of its own that nothing waits to join, so that a driver hanging in it cannot hold the window.
  const char* chosen = std::getenv("PICTRAIL_RENDERING");
  std::shared_future<std::optional<std::string>> renderer;
  if (!chosen || !parse_rendering(chosen)) {
    auto probed = std::make_shared<std::promise<std::optional<std::string>>>();
    renderer = probed->get_future().share();
    std::thread([probed] { probed->set_value(probe_gl_renderer()); }).detach();
  }

  g_set_prgname(context_.identifier.c_str());
  register_socket_types();
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return Error(std::string("cannot open the display \"") + (display ? display : "") + "\"");
  }
  g_set_application_name(context_.product_name.c_str());
  follow_desktop_color_scheme();

  // The windows are made once the loop runs, then the setup hook is called.
  post_to_main([this, chosen, renderer] {
    // A GL that cannot name its renderer within two seconds counts as none.
    bool answered = renderer.valid() && renderer.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    decide_rendering(chosen ? std::optional<std::string_view>(chosen) : std::nullopt,
                     answered ? renderer.get() : std::nullopt);
    for (const WindowConfig& config : context_.windows) create_window(config);
    if (setup_hook) setup_hook(*this);
  });
  gtk_main();

  main_alive_ = false;
  for (auto& w : windows_) {
    if (w->alive) gtk_widget_destroy(GTK_WIDGET(w->window));
  }
  if (restart_) {
    // The executable at the path this process started from, with the same environment: after an update
    // that is the new program (/proc/self/exe would still be the old, replaced file). WebKit's helper
    // processes end with our connections to them.
    const std::string& self = application_path();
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
