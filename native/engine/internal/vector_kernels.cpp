/*
 * Answers whether AVX2 kernels run by combining the processor's capability, looked up once and
 * false off x86-64, with an atomic switch that starts on.
 */
#include "engine/internal/vector_kernels.h"

#include <atomic>

namespace pictrail::engine::internal {
namespace {

std::atomic<bool> g_vector_kernels{true};

bool cpu_has_avx2() {
#if defined(__x86_64__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace

bool use_avx2() { return cpu_has_avx2() && g_vector_kernels.load(std::memory_order_relaxed); }

void use_vector_kernels(bool on) { g_vector_kernels.store(on, std::memory_order_relaxed); }

}  // namespace pictrail::engine::internal
