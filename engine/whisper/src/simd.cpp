#include "simd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qvw {
namespace {

#if QVW_HAVE_AVX2
bool processorSupportsAvx2()
{
    // F16C is not among the names __builtin_cpu_supports knows: CPUID leaf 1, ECX bit 29.
    __builtin_cpu_init();
    unsigned eax, ebx, ecx, edx;
    __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(1), "c"(0));
    const bool f16c = (ecx >> 29) & 1;
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && f16c;
}

// GCC's check includes the operating system's consent to the ZMM registers.
bool processorSupportsAvx512()
{
    __builtin_cpu_init();
    return processorSupportsAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
}
#endif

std::vector<KernelPath> detectPaths()
{
    std::vector<KernelPath> paths{KernelPath::plain};
#if QVW_HAVE_NEON
    paths.push_back(KernelPath::neon);
#endif
#if QVW_HAVE_AVX2
    if (processorSupportsAvx2())
        paths.push_back(KernelPath::avx2);
    if (processorSupportsAvx512())
        paths.push_back(KernelPath::avx512);
#endif
    return paths;
}

} // namespace

std::span<const KernelPath> runnablePaths()
{
    static const std::vector<KernelPath> paths = detectPaths();
    return paths;
}

const char *kernelPathName(KernelPath path)
{
    switch (path) {
    case KernelPath::plain: return "plain";
    case KernelPath::neon: return "neon";
    case KernelPath::avx2: return "avx2";
    case KernelPath::avx512: return "avx512";
    }
    return "plain";
}

KernelPath chooseKernelPath(std::span<const KernelPath> runnable, const char *plainSetting, const char *pathSetting)
{
    if (plainSetting && *plainSetting && std::strcmp(plainSetting, "0") != 0)
        return KernelPath::plain;
    if (pathSetting) {
        const auto named = std::find_if(runnable.begin(), runnable.end(),
                                        [&](KernelPath p) { return std::strcmp(kernelPathName(p), pathSetting) == 0; });
        if (named != runnable.end())
            return *named;
    }
    return runnable.back();
}

KernelPath kernelPath()
{
    static const KernelPath chosen =
        chooseKernelPath(runnablePaths(), std::getenv(kPlainKernelsVariable), std::getenv(kKernelsVariable));
    return chosen;
}

} // namespace qvw
