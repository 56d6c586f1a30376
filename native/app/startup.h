// The program's start-up: the application assembled on our shell in a fixed order, the context built on a
// thread of its own, the event loop, and the reveal that shows the window when the page never does.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "app/app_context.h"
#include "base/embedded_table.h"
#include "base/result.h"
#include "shell/app_config.h"
#include "shell/shell.h"

namespace pictrail::app {

inline constexpr std::chrono::milliseconds k_reveal_delay{2000};
// 32 characters; Linux keeps the first 15 ("pictrail-genera").
inline constexpr std::string_view k_context_thread_name = "pictrail-generated-context-build";
inline constexpr size_t k_context_thread_stack = 8 * 1024 * 1024;

// Assembles the application and runs it until it ends, then ends the process with its exit code. Every
// failure on the way ends the process too (status 101).
[[noreturn]] void run(const BuildSettings& settings = release_build_settings());

// The setup hook: starts the detached reveal thread. Called by the shell on the main thread once the
// window exists.
void setup_show_main_window(shell::AppHandle& app);

// Body of the reveal thread: after `delay`, shows and focuses "main" if it is still hidden. Reports
// nothing; a window that is gone or cannot be asked is left alone. A test may hold the reveal back
// further, until the file `gate` exists (PICTRAIL_TEST_REVEAL_GATE, a hook of the tests' build), so that it
// sees the hidden window however slowly it gets to look.
void reveal_main_window(shell::AppHandle& app, std::chrono::milliseconds delay = k_reveal_delay,
                        const std::filesystem::path& gate = {});

// Runs body on the context thread (k_context_thread_name, k_context_thread_stack) and waits for it. An
// exception escaping body is the thread's failure: its text is the error. A thread that cannot be
// created is a fatal stop.
Status run_on_context_thread(const std::function<void()>& body);

// Builds the application context on the context thread.
Result<shell::AppContext> build_context_on_thread(embedded::EmbeddedTable files,
                                                  const BuildSettings& settings = release_build_settings());

}  // namespace pictrail::app
