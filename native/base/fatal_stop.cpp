#include "base/fatal_stop.h"

#include <cstdio>
#include <cstdlib>

namespace pictrail {

void fatal_stop(std::string_view message) {
  std::fprintf(stderr, "pictrail: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(nullptr);
  // Other threads may still be running: no static destructors under their feet.
  std::_Exit(101);
}

}  // namespace pictrail
