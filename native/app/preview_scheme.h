// The handler of the "preview" scheme: preview images of the open folder, rendered off the main thread.
#pragma once

#include "app/app.h"
#include "shell/shell.h"

namespace pictrail::app {

// Called by the shell on the main thread for each preview://localhost/<index>?s=... request. Answers through
// the responder, at once or later from another thread; never waits for a render.
void preview_protocol_handler(App& app, shell::SchemeRequest request, shell::SchemeResponder responder);

}  // namespace pictrail::app
