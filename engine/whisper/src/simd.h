#pragma once

#include <span>

// Every kernel has a plain form, compiled for whatever the compiler targets,
// and vector forms: AVX2 (with FMA and F16C) and AVX-512 where the compiler
// targets x86-64, NEON on 64-bit Arm. The x86 forms are compiled with target
// attributes, so that one binary carries them all; which one runs is decided
// once per process from the processor's feature flags, by kernelPath().
#if defined(__x86_64__)
#include <immintrin.h>
#define QVW_HAVE_AVX2 1
#define QVW_AVX2 __attribute__((target("avx2,fma,f16c")))
#define QVW_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma,f16c")))
#else
#define QVW_HAVE_AVX2 0
#endif
#if defined(__aarch64__)
#include <arm_neon.h>
#define QVW_HAVE_NEON 1
#else
#define QVW_HAVE_NEON 0
#endif

// Bodies shared by a plain and a vector kernel: inlined into each, so that
// each copy is compiled for its own instruction set.
#define QVW_INLINE inline __attribute__((always_inline))

namespace qvw {

// In order of preference on the processors that have them.
enum class KernelPath { plain, neon, avx2, avx512 };

// Set to 1 (or any value but 0), this environment variable makes the process
// run the plain kernels on any processor.
constexpr const char *kPlainKernelsVariable = "QUILLVANE_PLAIN_KERNELS";
// Names the path to run (plain, neon, avx2 or avx512) instead of the best
// one, for tests and comparisons; a path the processor cannot run is ignored.
constexpr const char *kKernelsVariable = "QUILLVANE_KERNELS";

// The paths this build carries and this processor runs, plain first and the
// best last.
std::span<const KernelPath> runnablePaths();

// The path this process runs, chosen once.
KernelPath kernelPath();

const char *kernelPathName(KernelPath path);

// The rule behind kernelPath, for given facts: the runnable paths (best
// last), and the two variables' values, null when they are not set.
KernelPath chooseKernelPath(std::span<const KernelPath> runnable, const char *plainSetting, const char *pathSetting);

} // namespace qvw
