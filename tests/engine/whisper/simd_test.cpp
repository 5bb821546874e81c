#include <gtest/gtest.h>

#include "simd.h"

namespace {

TEST(KernelChoice, VectorKernelsOnlyWhereBuiltSupportedAndNotSwitchedOff)
{
    const struct {
        bool builtIn, supported;
        const char *setting;
        bool vector;
    } cases[] = {
        {true, true, nullptr, true},   {true, true, "", true},     {true, true, "0", true},
        {true, true, "1", false},      {true, true, "yes", false}, {true, false, nullptr, false},
        {false, true, nullptr, false}, {false, false, "1", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qvw::chooseVectorKernels(c.builtIn, c.supported, c.setting), c.vector)
            << c.builtIn << c.supported << (c.setting ? c.setting : "(unset)");
}

} // namespace
