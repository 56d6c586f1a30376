// Names the calling thread for debuggers and `top -H`. Linux keeps at most 15 bytes of a name: a longer
// one is shortened. A failure to set the name is not a failure of the thread, so nothing is reported.
#pragma once

#include <string_view>

namespace pictrail {

void set_current_thread_name(std::string_view name);

}  // namespace pictrail
