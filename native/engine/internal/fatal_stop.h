// Ends the program for a state that cannot happen in a sound build (a model output that is missing, a
// pool that cannot be built): one line on the standard error stream, then exit status 101.
#pragma once

#include <string_view>

namespace pictrail::engine::internal {

[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace pictrail::engine::internal
