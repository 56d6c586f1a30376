// Which kernels the image code runs: the AVX2 ones where the processor has them, else the plain ones. Both
// kinds compute the same results to the bit; tests switch the vector ones off to compare them.
#pragma once

namespace pictrail::engine::internal {

// True when the AVX2 kernels may run: the processor has them and they are not switched off.
bool use_avx2();

// Switches the vector kernels off and on (tests only; not while images are being processed).
void use_vector_kernels(bool on);

}  // namespace pictrail::engine::internal
