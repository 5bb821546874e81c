#include "ui/PTTCapsulePlacement.h"

#include <algorithm>

namespace quillvane {

namespace {

QRectF deviceGeometry(const CapsuleScreen& screen)
{
    return QRectF(screen.geometry.topLeft(), QSizeF(screen.geometry.size()) * screen.devicePixelRatio);
}

const CapsuleScreen* chosenScreen(const std::vector<CapsuleScreen>& screens, std::size_t primary,
                                  std::optional<QRectF> targetBounds, std::optional<QPointF> displayPoint)
{
    if (targetBounds) {
        for (const CapsuleScreen& screen : screens)
            if (deviceGeometry(screen).intersects(*targetBounds))
                return &screen;
    }
    if (displayPoint) {
        for (const CapsuleScreen& screen : screens)
            if (deviceGeometry(screen).contains(*displayPoint))
                return &screen;
    }
    if (primary < screens.size())
        return &screens[primary];
    return screens.empty() ? nullptr : &screens.front();
}

} // namespace

QPointF toDevicePixels(const CapsuleScreen& screen, QPointF logical)
{
    const QPointF origin = screen.geometry.topLeft();
    return origin + (logical - origin) * screen.devicePixelRatio;
}

QPoint capsulePosition(const std::vector<CapsuleScreen>& screens, std::size_t primary, QSize capsuleSize,
                       std::optional<QRectF> targetBounds, std::optional<QPointF> displayPoint)
{
    const CapsuleScreen* screen = chosenScreen(screens, primary, targetBounds, displayPoint);
    if (!screen)
        return {0, 0};
    const QRect available = screen->availableGeometry;
    const int width = capsuleSize.width();
    const int height = capsuleSize.height();
    // QRect's right() and bottom() are the last pixel inside, hence the arithmetic on
    // x + width and y + height.
    const int leftmost = available.x() + capsuleSideMargin;
    const int rightmost = available.x() + available.width() - capsuleSideMargin - width;
    const int centred = available.x() + (available.width() - width) / 2;
    const int x = leftmost <= rightmost ? std::clamp(centred, leftmost, rightmost) : leftmost;
    // Measured up from the bottom, but never above the top of the available geometry.
    const int y = std::max(available.y() + available.height() - capsuleBottomOffset - height, available.y());
    return {x, y};
}

} // namespace quillvane
