#pragma once

#include "dictation/PTTCapsuleState.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

namespace quillvane {

// The floating capsule near the bottom of the screen: takes no focus, lets clicks
// through, and fades result states out by itself.
class PTTCapsulePresenter {
public:
    virtual ~PTTCapsulePresenter() = default;

    // targetBounds and displayPoint (global screen coordinates) only choose the screen.
    virtual void show(PTTCapsuleState state, std::optional<QRectF> targetBounds,
                      std::optional<QPointF> displayPoint, const QString& receiverIconName) = 0;
    virtual void dismiss() = 0;
    // Where the mouse pointer is now, in global screen coordinates; none when unknown.
    virtual std::optional<QPointF> pointerPosition() const = 0;
};

} // namespace quillvane
