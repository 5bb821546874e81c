#include "simd.h"

#include <cstdlib>
#include <cstring>

namespace qvw {
namespace {

bool processorSupportsAvx2()
{
#if QVW_HAVE_AVX2
    // F16C is not among the names __builtin_cpu_supports knows: CPUID leaf 1, ECX bit 29.
    __builtin_cpu_init();
    unsigned eax, ebx, ecx, edx;
    __asm__("cpuid" : "=a"(eax), "=b"(ebx), "=c"(ecx), "=d"(edx) : "a"(1), "c"(0));
    const bool f16c = (ecx >> 29) & 1;
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && f16c;
#else
    return false;
#endif
}

} // namespace

bool chooseVectorKernels(bool builtIn, bool processorSupports, const char *plainSetting)
{
    const bool plainAsked = plainSetting && *plainSetting && std::strcmp(plainSetting, "0") != 0;
    return builtIn && processorSupports && !plainAsked;
}

bool useVectorKernels()
{
    static const bool chosen =
        chooseVectorKernels(QVW_HAVE_AVX2, processorSupportsAvx2(), std::getenv(kPlainKernelsVariable));
    return chosen;
}

} // namespace qvw
