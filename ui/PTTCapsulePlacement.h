#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <optional>
#include <vector>

namespace quillvane {

// A screen as Qt reports it: geometry and available geometry in Qt's logical
// coordinates, and the factor between those and the X server's pixels.
struct CapsuleScreen {
    QRect geometry;
    QRect availableGeometry;
    qreal devicePixelRatio = 1;
};

// Where the capsule's window goes (its top-left corner, in Qt's logical coordinates):
// centred at the bottom of the available geometry of the screen the target is on, else
// of the screen holding the display point, else of the primary screen.
//
// targetBounds and displayPoint are in the X server's pixels, which is what the
// accessibility bus and the pointer report; Qt keeps each screen's top-left corner
// in those pixels and divides only the distances within the screen by its scale.
// Only the screen choice depends on them: the capsule never follows the field itself.
QPoint capsulePosition(const std::vector<CapsuleScreen>& screens, std::size_t primary, QSize capsuleSize,
                       std::optional<QRectF> targetBounds, std::optional<QPointF> displayPoint);

// The X server's pixels of a point given in Qt's logical coordinates on that screen.
QPointF toDevicePixels(const CapsuleScreen& screen, QPointF logical);

// Distance from the bottom of the available geometry, and the least distance from its sides.
inline constexpr int capsuleBottomOffset = 28;
inline constexpr int capsuleSideMargin = 16;

} // namespace quillvane
