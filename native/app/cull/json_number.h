// Numbers as the page's records write them: a 32-bit float in the shortest decimal form that reads back as
// the same float (0.6666667, not the 0.6666666865348816 of its widening to double), a 64-bit float in the
// shortest form of its own width, and null for a value that is not finite.
#pragma once

#include "shell/shell.h"

namespace pictrail::app {

shell::Json float32_json(float value);
shell::Json float64_json(double value);

}  // namespace pictrail::app
