// The application as commands see it: the shell's handle (events, windows), the two managed states and
// the async runtime. One instance lives for the whole process.
#pragma once

#include "app/app_state.h"
#include "app/cull/cull_state.h"
#include "app/runtime.h"
#include "shell/shell.h"

namespace pictrail::app {

struct App {
  App(shell::AppHandle& handle, Runtime& runtime) : handle(handle), runtime(runtime) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  shell::AppHandle& handle;
  Runtime& runtime;
  AppState app_state;
  CullState cull_state;
};

}  // namespace pictrail::app
