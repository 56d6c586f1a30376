// The page's files as the build of ui/ made them (Vite's output), each one brotli stream, compiled into
// the executable by ui/CMakeLists.txt.
#pragma once

#include "base/embedded_table.h"

namespace pictrail::embedded {

// Paths as the page asks for them: "/index.html", "/assets/...", "/manrope.woff2". Defined by the build.
EmbeddedTable ui_table();

}  // namespace pictrail::embedded
