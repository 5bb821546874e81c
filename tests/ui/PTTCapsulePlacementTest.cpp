#include "ui/PTTCapsulePlacement.h"

#include <gtest/gtest.h>

#include <string>

using namespace quillvane;

namespace {

constexpr QSize kPill {173, 32};

// Side by side: a 1600 × 1000 screen with a bottom panel, and a smaller one to its right
// with a top panel.
const std::vector<CapsuleScreen> kTwoScreens {
    {QRect(0, 0, 1600, 1000), QRect(0, 0, 1600, 960), 1},
    {QRect(1600, 0, 1280, 800), QRect(1600, 24, 1280, 776), 1},
};

// Two 3200 × 2000 monitors under a scale factor of 2: Qt keeps each one's corner in the
// X server's pixels and halves its size, so the second starts at 3200 in both.
const std::vector<CapsuleScreen> kScaledScreens {
    {QRect(0, 0, 1600, 1000), QRect(0, 0, 1600, 1000), 2},
    {QRect(3200, 0, 1600, 1000), QRect(3200, 0, 1600, 1000), 2},
};

struct PlacementCase {
    std::string name;
    std::vector<CapsuleScreen> screens;
    std::size_t primary;
    QSize size;
    std::optional<QRectF> target;
    std::optional<QPointF> pointer;
    QPoint expected;
};

} // namespace

TEST(PTTCapsulePlacementTest, CentredAtTheBottomOfTheChosenScreen)
{
    const std::vector<PlacementCase> cases {
        {"target on the screen to the right", kTwoScreens, 0, kPill, QRectF(2000, 300, 240, 30), std::nullopt,
         {2153, 740}},
        {"no target: the pointer's screen", kTwoScreens, 0, kPill, std::nullopt, QPointF(2500, 100), {2153, 740}},
        {"the target wins over the pointer", kTwoScreens, 1, kPill, QRectF(100, 100, 300, 30), QPointF(2500, 100),
         {713, 900}},
        {"a target on no screen falls back to the pointer", kTwoScreens, 0, kPill, QRectF(-500, -500, 100, 20),
         QPointF(2500, 100), {2153, 740}},
        {"neither: the primary screen", kTwoScreens, 1, kPill, std::nullopt, std::nullopt, {2153, 740}},
        {"a narrow field at the far left does not move it", kTwoScreens, 1, kPill, QRectF(0, 500, 100, 20),
         std::nullopt, {713, 900}},
        {"a taller result card keeps its bottom 28 above the panel", kTwoScreens, 0, QSize(300, 60),
         std::nullopt, std::nullopt, {650, 872}},
        {"narrow screen: 16 from the left edge", {{QRect(0, 0, 200, 400), QRect(0, 0, 200, 400), 1}}, 0, kPill,
         std::nullopt, std::nullopt, {16, 340}},
        {"just wide enough: centred", {{QRect(0, 0, 220, 400), QRect(0, 0, 220, 400), 1}}, 0, kPill, std::nullopt,
         std::nullopt, {23, 340}},
        {"lower than the offset and the card: at the top", {{QRect(0, 0, 800, 50), QRect(0, 0, 800, 50), 1}}, 0,
         QSize(173, 44), std::nullopt, std::nullopt, {313, 0}},
        {"scale 2: the target's device pixels are on the first screen", kScaledScreens, 1, kPill,
         QRectF(2500, 1800, 300, 40), std::nullopt, {713, 940}},
        {"scale 2: the pointer's device pixels are on the second screen", kScaledScreens, 0, kPill, std::nullopt,
         QPointF(6000, 100), {3913, 940}},
        {"no screen at all", {}, 0, kPill, QRectF(0, 0, 10, 10), QPointF(5, 5), {0, 0}},
    };
    for (const PlacementCase& c : cases)
        EXPECT_EQ(capsulePosition(c.screens, c.primary, c.size, c.target, c.pointer), c.expected) << c.name;
}

// The pointer reaches the placement in the same pixels as the accessibility bus's
// bounds; Qt gives it in its own.
TEST(PTTCapsulePlacementTest, LogicalPointsBecomeDevicePixelsFromTheScreensCorner)
{
    EXPECT_EQ(toDevicePixels(kScaledScreens[1], QPointF(3300, 100)), QPointF(3400, 200));
    EXPECT_EQ(toDevicePixels(kTwoScreens[1], QPointF(1700, 100)), QPointF(1700, 100));
}
