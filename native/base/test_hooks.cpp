// Compiled twice: into the base library without PICTRAIL_TEST_HOOKS (the application as it ships), and with
// it into the object library pictrail_test_hooks, which the tests' build links into its programs.
#include "base/test_hooks.h"

#include <cstdlib>

namespace pictrail {

#ifdef PICTRAIL_TEST_HOOKS
const bool k_test_hooks = true;
const char* test_hook(const char* name) { return std::getenv(name); }
#else
const bool k_test_hooks = false;
const char* test_hook(const char*) { return nullptr; }
#endif

}  // namespace pictrail
