#pragma once

// The vector kernels are written for x86-64 with AVX2, FMA and F16C and exist
// only where the compiler targets x86-64. Each is built from the same inlined
// body as its plain twin, so the two compute the same thing; which of them
// runs is decided once per process by useVectorKernels().
#if defined(__x86_64__)
#include <immintrin.h>
#define QVW_HAVE_AVX2 1
#define QVW_AVX2 __attribute__((target("avx2,fma,f16c")))
#else
#define QVW_HAVE_AVX2 0
#endif

// Bodies shared by a plain and a vector kernel: inlined into each, so that
// each copy is compiled for its own instruction set.
#define QVW_INLINE inline __attribute__((always_inline))

namespace qvw {

// Set to 1 (or any value but 0), this environment variable makes the process
// run the plain kernels on any processor.
constexpr const char *kPlainKernelsVariable = "QUILLVANE_PLAIN_KERNELS";

// True when the vector kernels run in this process: built in, supported by
// the processor, and not switched off through kPlainKernelsVariable.
bool useVectorKernels();

// The rule behind useVectorKernels, for given facts: `plainSetting` is the
// variable's value, or null when it is not set.
bool chooseVectorKernels(bool builtIn, bool processorSupports, const char *plainSetting);

} // namespace qvw
