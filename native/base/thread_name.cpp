#include "base/thread_name.h"

#include <pthread.h>

#include <string>

namespace pictrail {

void set_current_thread_name(std::string_view name) {
  constexpr size_t k_max_bytes = 15;  // the kernel's limit, without the terminating zero
  std::string shortened(name.substr(0, k_max_bytes));
  (void)pthread_setname_np(pthread_self(), shortened.c_str());
}

}  // namespace pictrail
