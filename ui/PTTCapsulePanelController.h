#pragma once

#include "dictation/PTTCapsulePresenter.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

class QPropertyAnimation;
class QQmlEngine;
class QQuickView;
class QVariantAnimation;

namespace quillvane {

class CapsuleSurface;

// The capsule's window: frameless, above other windows, never focused and transparent
// to the pointer, so that typing and clicking go on in the field being dictated into.
// Made and drawn once when it is created, away from the screens, so that the first
// capsule a key press asks for is only mapped and repainted. Where the compositor offers
// a surface above every window (Wayland's layer shell), the window is never mapped: its
// frames are drawn away from the screens and shown on that surface, since a Wayland
// window of our own would be given the focus.
class PTTCapsulePanelController : public QObject, public PTTCapsulePresenter {
    Q_OBJECT

public:
    // timeDivisor: how many times faster than real time the fades run (tests).
    // reducesMotion: the desktop's animations-off setting.
    PTTCapsulePanelController(QQmlEngine& engine, bool reducesMotion, int timeDivisor = 1,
                              QObject* parent = nullptr);
    ~PTTCapsulePanelController() override;

    // Shows the capsule on surface from now on instead of in its own window; null goes
    // back to the window.
    void setSurface(CapsuleSurface* surface);

    void show(PTTCapsuleState state, std::optional<QRectF> targetBounds, std::optional<QPointF> displayPoint,
              const QString& receiverIconName) override;
    void dismiss() override;
    std::optional<QPointF> pointerPosition() const override;

    // The state on screen; none while hidden or once faded.
    std::optional<PTTCapsuleState> currentState() const { return m_currentState; }
    bool isVisible() const;
    // The window, for its geometry and its mask; null if the view could not be loaded.
    QQuickView* window() const { return m_view.get(); }

signals:
    // After a show, once the window's frame is on screen.
    void frameShown();

private:
    void applyState(PTTCapsuleState state, const QString& receiverIconName);
    QSize contentSize() const;
    void placeAndClip(QSize size, std::optional<QRectF> targetBounds, std::optional<QPointF> displayPoint);
    void warmUp();
    void logFrames();
    void beginFade();
    void finishFade(PTTCapsuleState state);
    // The surface's picture of the capsule, drawn now at that opacity.
    void presentOnSurface(qreal opacity = 1);
    void hide();
    std::chrono::milliseconds scaled(std::chrono::milliseconds duration) const { return duration / m_timeDivisor; }

    std::unique_ptr<QQuickView> m_view;
    CapsuleSurface* m_surface = nullptr;
    bool m_isOnSurface = false;
    // Redraws the surface's picture while its content moves (the recording's waveform).
    QTimer m_surfaceFrames;
    QTimer m_dismissal;
    QPointer<QPropertyAnimation> m_fade;
    QPointer<QVariantAnimation> m_surfaceFade;
    std::optional<PTTCapsuleState> m_currentState;
    const int m_timeDivisor;
    // When the latest show asked for a frame; zero once that frame is on screen.
    std::atomic<qint64> m_showRequestedAt = 0;
};

} // namespace quillvane
