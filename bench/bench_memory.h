// Resident memory of this process, for the benchmarks' memory goals.
#pragma once

#include "base/testing/process_memory.h"

namespace pictrail::bench {

using pictrail::reset_peak;
using pictrail::status_kib;

}  // namespace pictrail::bench
