// The tests' hooks: environment variables through which the end-to-end tests and the benchmarks steer the
// application (PICTRAIL_AUTOMATION, PICTRAIL_TEST_*). Only a build for the tests honours them, one made with
// the build option PICTRAIL_TEST_HOOKS (scripts/test and bench/run turn it on). The application as it
// ships (what scripts/run starts and `cmake --install` installs) reads none of them, whatever its
// environment holds: it answers every test_hook with null.
//
// How a build chooses: this base library holds the shipped answer; a program of the tests' build links the
// object library pictrail_test_hooks, whose definitions then take its place (the linker takes an archive's
// member only for a symbol still undefined).
#pragma once

namespace pictrail {

// True in a program that honours the tests' hooks.
extern const bool k_test_hooks;

// The value of the environment variable `name`, one of the tests' hooks, or null when it is unset. Always
// null in the application as it ships.
const char* test_hook(const char* name);

}  // namespace pictrail
