// Building and running the application on our shell, without GTK or WebKit in sight.
//
//   shell::Builder builder;
//   builder.facility(shell::Facility::dialog).setup(hook).async_scheme("preview", handler).invoke_handler(fn);
//   Result<int> exit_code = builder.run(std::move(context));  // runs the event loop
//
// What the shell does by itself: it creates the context's windows when the loop starts (each with a web
// view on its page, served from the context's files under app://localhost/), then calls the setup hook;
// it answers the page's calls (our commands through the invoke handler, its own operations as the
// permission list allows); it ends the application when the window is closed, and exits or restarts it
// when the page asks the process facility.
//
// Environment variables read by the shell (the application takes no command-line options):
//   PICTRAIL_DEVTOOLS=1          the web inspector is available in the window (said on stderr)
//   PICTRAIL_TRACE_STARTUP=1     one line on stderr when the page first asks to show its window (benchmark)
//   PICTRAIL_RENDERING=gpu|cpu   how the page is drawn (else chosen from the GL renderer)
// and, only in the tests' build (base/test_hooks.h):
//   PICTRAIL_AUTOMATION=1        the web view may be driven by WebKitWebDriver (end-to-end tests)
//   PICTRAIL_TEST_HOLD_WINDOW=1  the page's own window.show is refused, so only the reveal shows it
//   PICTRAIL_TEST_DIALOG_OPEN=P  the open dialog answers P without showing itself; empty = cancelled
//   PICTRAIL_TEST_DIALOG_START=F a folder dialog writes the folder it starts in to the file F
//   PICTRAIL_TEST_SITE_ORIGIN=O  the page sends its service calls to the origin O
// The application as it ships removes WEBKIT_INSPECTOR_SERVER and WEBKIT_INSPECTOR_HTTP_SERVER from its
// environment before WebKit starts; the tests' build keeps them for WebDriver.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "shell/app_config.h"
#include "shell/shell.h"

namespace pictrail::shell {

// The shell's optional facilities. Without one, its operations answer that they are not available.
enum class Facility { dialog, updater, process };

// Called with the invocation of one of the page's commands, on the main thread. Returns false when the
// name is not a command it knows; the shell then rejects the call as not found.
using InvokeHandler = std::function<bool(Invocation&)>;

// Called once on the main thread when the loop has started and the windows exist.
using SetupHook = std::function<void(AppHandle&)>;

class ShellApp;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  Builder& facility(Facility facility);
  Builder& setup(SetupHook hook);
  // Requests of scheme://... go to handler, on the main thread; it answers through its responder later,
  // from any thread. The shell does not limit how many requests are in flight: the handler bounds its work.
  Builder& async_scheme(std::string scheme, SchemeHandler handler);
  Builder& invoke_handler(InvokeHandler handler);

  // The running application, for commands and background threads. It lives for the rest of the process
  // (threads may still hold it while the process ends) and is usable before run(): until the windows
  // exist it reports none.
  AppHandle& handle();

  // Builds the application from the context and runs the event loop on this (the main) thread until the
  // application ends. Returns the exit code; a restart replaces the process and does not return. Fails
  // when the display cannot be opened.
  Result<int> run(AppContext context);

 private:
  ShellApp* app_;  // never freed: see handle()
};

}  // namespace pictrail::shell
