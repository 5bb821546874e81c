#include "engine/audio/AudioLevelHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace quillvane;

namespace {

std::vector<float> constant(std::size_t count, float value)
{
    return std::vector<float>(count, value);
}

bool allZero(const AudioLevelHistory::Levels& levels)
{
    return std::all_of(levels.begin(), levels.end(), [](double level) { return level == 0.0; });
}

TEST(AudioLevelHistory, PartialWindowContributesNothingUntilItCompletes)
{
    AudioLevelHistory history;
    history.append(constant(799, 1.0f));
    EXPECT_TRUE(allZero(history.levels()));
    EXPECT_EQ(history.count(), 799);
    EXPECT_EQ(history.power(), 799.0);

    history.append(constant(1, 1.0f));
    EXPECT_EQ(history.levels().back(), 1.0);
    EXPECT_EQ(history.levels()[22], 0.0);
    EXPECT_EQ(history.count(), 0);
    EXPECT_EQ(history.power(), 0.0);
}

struct LevelCase {
    const char* name;
    std::vector<float> window;
    double level;
};

class LevelOfOneWindow : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelOfOneWindow, IsEightTimesTheRmsCappedAtOne)
{
    const LevelCase& c = GetParam();
    ASSERT_EQ(c.window.size(), 800u);
    AudioLevelHistory history;
    history.append(c.window);
    EXPECT_NEAR(history.levels().back(), c.level, 1e-6);
    EXPECT_EQ(history.count(), 0);
}

std::vector<float> halfAndHalf(float first, float second)
{
    auto window = constant(400, first);
    window.insert(window.end(), 400, second);
    return window;
}

constexpr float infinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Windows, LevelOfOneWindow,
    ::testing::Values(LevelCase{"quiet", constant(800, 0.05f), 0.4},
                      LevelCase{"loudIsCapped", constant(800, 0.2f), 1.0},
                      LevelCase{"negativeCountsLikePositive", constant(800, -0.05f), 0.4},
                      LevelCase{"silence", constant(800, 0.0f), 0.0},
                      // RMS of 400 x 0.1 and 400 x 0 is sqrt(0.005).
                      LevelCase{"notANumberIsSilence", halfAndHalf(0.1f, std::nanf("")), 0.565685},
                      LevelCase{"infinityIsSilence", halfAndHalf(infinity, 0.1f), 0.565685},
                      LevelCase{"negativeInfinityIsSilence", halfAndHalf(-infinity, 0.1f), 0.565685}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioLevelHistory, WindowsRunAcrossCalls)
{
    AudioLevelHistory history;
    history.append(constant(1600, 0.05f));
    EXPECT_NEAR(history.levels()[22], 0.4, 1e-6);
    EXPECT_NEAR(history.levels()[23], 0.4, 1e-6);
    EXPECT_EQ(history.levels()[21], 0.0);

    AudioLevelHistory split;
    split.append(constant(400, 0.05f));
    split.append(constant(400, 0.05f));
    EXPECT_NEAR(split.levels()[23], 0.4, 1e-6);
    EXPECT_EQ(split.levels()[22], 0.0);
}

TEST(AudioLevelHistory, ResetNeedsAFullNewWindow)
{
    AudioLevelHistory history;
    history.append(constant(1300, 0.05f));
    history.reset();
    EXPECT_TRUE(allZero(history.levels()));
    EXPECT_EQ(history.count(), 0);
    EXPECT_EQ(history.power(), 0.0);

    history.append(constant(799, 0.05f));
    EXPECT_TRUE(allZero(history.levels()));
    history.append(constant(1, 0.05f));
    EXPECT_NEAR(history.levels().back(), 0.4, 1e-6);
}

TEST(AudioLevelHistory, OldestLevelShiftsOutAfter24Windows)
{
    AudioLevelHistory history;
    // Window k (1...25) has amplitude k/200, so its level is k/25.
    for (int window = 1; window <= 25; ++window) {
        history.append(constant(800, static_cast<float>(window) / 200.0f));
    }
    for (std::size_t i = 0; i < AudioLevelHistory::levelCount; ++i) {
        EXPECT_NEAR(history.levels()[i], static_cast<double>(i + 2) / 25.0, 1e-6) << "level " << i;
    }
}

} // namespace
