/*
 * Assembles the application on the shell, runs it and ends the process with its exit code. The
 * handlers registered on the builder share one App, and the context is built on a separate thread
 * that is joined before the event loop starts. Once the window exists, the setup hook starts a
 * detached thread that reveals it if it is still hidden after a delay. Failures of the start-up
 * steps end in fatal_stop, while run_on_context_thread hands an exception back as an error.
 */
#include "app/startup.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/app_context.h"
#include "app/cull/preview_scheme.h"
#include "app/dispatch.h"
#include "app/runtime.h"
#include "base/fatal_stop.h"
#include "base/test_hooks.h"
#include "base/thread_name.h"
#include "shell/application.h"
#include "ui/ui_files.h"

namespace pictrail::app {

// Uses pthreads directly because std::thread offers no way to set the stack size. The job lives on
// this stack frame and the new thread holds a pointer to it, which works only because the join
// comes before every return that follows a successful start.
Status run_on_context_thread(const std::function<void()>& body) {
  struct Job {
    const std::function<void()>* body;
    std::optional<std::string> failure;
  } job{&body, std::nullopt};

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, k_context_thread_stack);
  pthread_t thread;
  int created = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* job = static_cast<Job*>(data);
        set_current_thread_name(k_context_thread_name);
        // An exception that left the thread's start function would terminate the process, so its
        // text is stored for the caller to read after the join.
        try {
          (*job->body)();
        } catch (const std::exception& error) {
          job->failure = error.what();
        } catch (...) {
          job->failure = "unknown exception";
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  // pthread_create returns its error number instead of setting errno, so strerror gets that value.
  if (created != 0) fatal_stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  pthread_join(thread, nullptr);
  if (job.failure) return Error(*job.failure);
  return {};
}

Result<shell::AppContext> build_context_on_thread(embedded::EmbeddedTable files, const BuildSettings& settings) {
  // Stays empty when the build throws, so it is dereferenced only after the status check.
  std::optional<shell::AppContext> context;
  Status finished = run_on_context_thread([&] { context = app_context_thread_main(files, settings); });
  if (!finished.ok()) return Error(finished.error());
  return std::move(*context);
}

void reveal_main_window(shell::AppHandle& app, std::chrono::milliseconds delay, const std::filesystem::path& gate) {
  std::this_thread::sleep_for(delay);
  std::error_code ec;
  // With the error-code overload a failing lookup counts as "not there yet" and polling goes on
  // instead of throwing. There is no time limit; an empty gate skips the loop.
  while (!gate.empty() && !std::filesystem::exists(gate, ec))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!app.has_window("main")) return;
  std::optional<bool> visible = app.is_visible("main");
  if (!visible || *visible) return;  // the page showed it, or the window cannot be asked
  app.show("main");
  app.set_focus("main");
}

void setup_show_main_window(shell::AppHandle& app) {
  try {
    const char* gate = test_hook("PICTRAIL_TEST_REVEAL_GATE");
    // The hook's text is copied into a path before the thread starts, and becomes an empty path
    // when the hook is unset. The app is held by reference and nobody joins the thread, so the
    // handle must outlive it.
    std::thread([&app, gate = std::filesystem::path(gate ? gate : "")] {
      reveal_main_window(app, k_reveal_delay, gate);
    }).detach();
  } catch (const std::system_error& error) {
    fatal_stop(std::string("cannot start the reveal thread: ") + error.what());
  }
}

void run(const BuildSettings& settings) {
  shell::Builder builder;
  builder.facility(shell::Facility::dialog).facility(shell::Facility::updater).facility(shell::Facility::process);
  builder.setup(setup_show_main_window);
  // AppState and CullState live in App, for the rest of the process: tasks and the reveal thread may
  // still hold it while the process ends, so it is never destroyed.
  App& app = *new App(builder.handle(), Runtime::shared());
  // The handlers capture the App by reference, which is why it is created before them.
  builder.async_scheme("preview", [&app](shell::SchemeRequest request, shell::SchemeResponder responder) {
    preview_protocol_handler(app, std::move(request), std::move(responder));
  });
  builder.invoke_handler([&app](shell::Invocation& invocation) { return dispatch_command(invocation, app); });

  Result<shell::AppContext> context = build_context_on_thread(embedded::ui_table(), settings);
  if (!context.ok()) fatal_stop("the generated application context failed during its creation: " + context.error());

  Result<int> exit_code = builder.run(std::move(*context));
  // The exit code may be read only past this check.
  if (!exit_code.ok()) fatal_stop("error while running the application: " + exit_code.error());
  // Nothing native is persisted, and a task may be waiting on the network for minutes (a sign-in):
  // end now rather than wait for the runtime's threads.
  std::fflush(nullptr);
  // Skips destructors and atexit handlers and need not write out stdio buffers, hence the flush
  // just before it.
  std::_Exit(*exit_code);
}

}  // namespace pictrail::app
