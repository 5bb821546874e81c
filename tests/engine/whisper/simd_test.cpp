#include <gtest/gtest.h>

#include <vector>

#include "simd.h"

namespace {

using qvw::KernelPath;

TEST(KernelChoice, TheBestPathUnlessTheEnvironmentNamesOneTheProcessorRuns)
{
    const std::vector<KernelPath> x86 = {KernelPath::plain, KernelPath::avx2, KernelPath::avx512};
    const std::vector<KernelPath> noAvx512 = {KernelPath::plain, KernelPath::avx2};
    const std::vector<KernelPath> arm = {KernelPath::plain, KernelPath::neon};
    const std::vector<KernelPath> plainOnly = {KernelPath::plain};
    const struct {
        const std::vector<KernelPath> &runnable;
        const char *plainSetting, *pathSetting;
        KernelPath chosen;
    } cases[] = {
        {x86, nullptr, nullptr, KernelPath::avx512},
        {noAvx512, nullptr, nullptr, KernelPath::avx2},
        {arm, nullptr, nullptr, KernelPath::neon},
        {plainOnly, nullptr, nullptr, KernelPath::plain},
        {x86, "1", nullptr, KernelPath::plain},
        {x86, "yes", "avx512", KernelPath::plain},
        {x86, "0", nullptr, KernelPath::avx512},
        {x86, "", nullptr, KernelPath::avx512},
        {x86, nullptr, "avx2", KernelPath::avx2},
        {x86, nullptr, "plain", KernelPath::plain},
        {noAvx512, nullptr, "avx512", KernelPath::avx2},
        {arm, nullptr, "avx2", KernelPath::neon},
        {x86, nullptr, "AVX2", KernelPath::avx512},
        {x86, nullptr, "", KernelPath::avx512},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qvw::chooseKernelPath(c.runnable, c.plainSetting, c.pathSetting), c.chosen)
            << qvw::kernelPathName(c.runnable.back()) << " " << (c.plainSetting ? c.plainSetting : "(unset)") << " "
            << (c.pathSetting ? c.pathSetting : "(unset)");
}

} // namespace
