#include "ui/BrandMark.h"

#include <gtest/gtest.h>

using namespace quillvane;

// Five bars on an 18-unit grid of the shorter side, centred in the rectangle.
TEST(BrandMarkTest, BarsFollowTheGridOfTheShorterSide)
{
    const QPainterPath mark = brandMarkPath(QRectF(10, 0, 36, 18));
    const QRectF bounds = mark.boundingRect();
    // u = 1: bars centred at 3 … 15 units from a left edge 9 units left of the centre.
    EXPECT_NEAR(bounds.left(), 28 - 9 + 3 - 0.85, 1e-9);
    EXPECT_NEAR(bounds.right(), 28 - 9 + 15 + 0.85, 1e-9);
    EXPECT_NEAR(bounds.top(), 9 - 6, 1e-9);
    EXPECT_NEAR(bounds.height(), 12, 1e-9);

    // The middle bar is the tallest, the outer ones the shortest.
    EXPECT_TRUE(mark.contains(QPointF(28, 3.5)));
    EXPECT_FALSE(mark.contains(QPointF(28 - 3, 4.5)));
    EXPECT_TRUE(mark.contains(QPointF(28 - 3, 5.5)));
    EXPECT_FALSE(mark.contains(QPointF(28 - 6, 6)));
    // Between two bars there is nothing.
    EXPECT_FALSE(mark.contains(QPointF(28 - 1.5, 9)));
}

TEST(BrandMarkTest, EmptyRectangleDrawsNothing)
{
    EXPECT_TRUE(brandMarkPath(QRectF(0, 0, 0, 18)).isEmpty());
    EXPECT_TRUE(brandMarkPath(QRectF()).isEmpty());
}
