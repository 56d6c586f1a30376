// Ends the program for a state that cannot happen in a sound build or cannot be lived with: a thread or
// pool that cannot be started, a model output that is missing, a system random source that fails, an
// application that cannot be built or run. One line on the standard error stream, then exit status 101.
#pragma once

#include <string_view>

namespace pictrail {

[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace pictrail
