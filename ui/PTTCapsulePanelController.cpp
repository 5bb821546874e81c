#include "ui/PTTCapsulePanelController.h"

#include "core/Localization.h"
#include "core/MonotonicClock.h"
#include "core/CapsuleSurface.h"
#include "ui/PTTCapsulePlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>

#include <cmath>

namespace quillvane {

namespace {

using namespace std::chrono_literals;

// QT_LOGGING_RULES="quillvane.capsule.info=true" shows how long each show takes to
// reach the screen.
Q_LOGGING_CATEGORY(capsuleLog, "quillvane.capsule", QtWarningMsg)

constexpr auto kFadeDuration = 200ms;
// The waveform's pace on a surface that shows drawn frames.
constexpr auto kSurfaceFrameInterval = 33ms;

// The symbols of the result states, from the ones the screens draw.
QString resultSymbol(PTTCapsuleState state)
{
    switch (state) {
    case PTTCapsuleState::savedToHistory:
        return QStringLiteral("checkmark");
    case PTTCapsuleState::noSpeech:
    case PTTCapsuleState::microphoneUnavailable:
    case PTTCapsuleState::noMicrophone:
    case PTTCapsuleState::captureBusy:
        return QStringLiteral("mic.slash");
    default:
        return QStringLiteral("exclamationmark.circle");
    }
}

// What the pill says; the accessibility label stays the state's title.
QString pillText(PTTCapsuleState state)
{
    return localized(state == PTTCapsuleState::recording ? "ptt.capsule_recording_pill" : "ptt.capsule_finalizing");
}

CapsuleScreen capsuleScreen(const QScreen& screen)
{
    return {screen.geometry(), screen.availableGeometry(), screen.devicePixelRatio()};
}

} // namespace

PTTCapsulePanelController::PTTCapsulePanelController(QQmlEngine& engine, bool reducesMotion, int timeDivisor,
                                                     QObject* parent)
    : QObject(parent)
    , m_view(std::make_unique<QQuickView>(&engine, nullptr))
    , m_timeDivisor(std::max(timeDivisor, 1))
{
    // Input transparency is an empty input shape on X11, so the pointer's clicks reach the
    // window below; not accepting focus keeps the window manager from giving it the keys.
    // The window manager is bypassed as well: a reparenting one puts the window in a frame
    // of its own, which took the clicks the empty input shape lets through (seen with
    // openbox), and it could still decide to focus or move it.
    m_view->setFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus
                     | Qt::WindowTransparentForInput | Qt::BypassWindowManagerHint);
    // Mapped with a user time of zero, which tells the window manager not to activate it.
    m_view->setProperty("_q_showWithoutActivating", true);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setInitialProperties({{QStringLiteral("reducesMotion"), reducesMotion}});
    m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Quillvane/qml/capsule/PTTCapsuleView.qml")));
    if (m_view->status() != QQuickView::Ready || !m_view->rootObject()) {
        for (const QQmlError& error : m_view->errors())
            qWarning("The capsule could not be loaded: %s", qPrintable(error.toString()));
        m_view.reset();
        return;
    }
    m_dismissal.setSingleShot(true);
    connect(&m_dismissal, &QTimer::timeout, this, &PTTCapsulePanelController::beginFade);
    m_surfaceFrames.setInterval(kSurfaceFrameInterval);
    connect(&m_surfaceFrames, &QTimer::timeout, this, [this] { presentOnSurface(); });
    logFrames();
    warmUp();
}

PTTCapsulePanelController::~PTTCapsulePanelController() = default;

void PTTCapsulePanelController::setSurface(CapsuleSurface* surface)
{
    hide();
    m_surface = surface;
}

bool PTTCapsulePanelController::isVisible() const
{
    return m_isOnSurface || (m_view && m_view->isVisible());
}

void PTTCapsulePanelController::show(PTTCapsuleState state, std::optional<QRectF> targetBounds,
                                     std::optional<QPointF> displayPoint, const QString& receiverIconName)
{
    m_dismissal.stop();
    if (m_fade)
        m_fade->stop();
    m_currentState = state;
    if (!m_view)
        return;
    m_showRequestedAt = monotonicNanoseconds();
    applyState(state, receiverIconName);
    if (m_surface) {
        if (m_surfaceFade)
            m_surfaceFade->stop();
        m_view->resize(contentSize());
        presentOnSurface();
        if (state == PTTCapsuleState::recording)
            m_surfaceFrames.start();
        else
            m_surfaceFrames.stop();
        if (const auto delay = capsuleFadeDelay(state))
            m_dismissal.start(scaled(*delay));
        return;
    }
    placeAndClip(contentSize(), targetBounds, displayPoint);
    m_view->setOpacity(1);
    if (!m_view->isVisible())
        m_view->show();
    m_view->raise();
    if (const auto delay = capsuleFadeDelay(state))
        m_dismissal.start(scaled(*delay));
}

void PTTCapsulePanelController::dismiss()
{
    m_dismissal.stop();
    if (m_fade)
        m_fade->stop();
    m_currentState.reset();
    hide();
}

void PTTCapsulePanelController::hide()
{
    m_surfaceFrames.stop();
    if (m_surfaceFade)
        m_surfaceFade->stop();
    if (m_isOnSurface && m_surface)
        m_surface->withdraw();
    m_isOnSurface = false;
    if (m_view)
        m_view->hide();
}

// The window's frame, drawn without mapping it, cut round as its mask cuts the window.
void PTTCapsulePanelController::presentOnSurface(qreal opacity)
{
    if (!m_surface || !m_view)
        return;
    const QImage frame = m_view->grabWindow();
    if (frame.isNull())
        return;
    QImage picture(frame.size(), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(frame.devicePixelRatio());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const QSizeF size = frame.deviceIndependentSize();
    shape.addRoundedRect(QRectF(QPointF(0, 0), size), size.height() / 2, size.height() / 2);
    painter.setClipPath(shape);
    painter.setOpacity(opacity);
    painter.drawImage(QPointF(0, 0), frame);
    painter.end();
    const bool wasShown = std::exchange(m_isOnSurface, m_surface->present(picture, capsuleBottomOffset));
    if (m_isOnSurface && !wasShown && m_showRequestedAt.exchange(0) != 0)
        emit frameShown();
}

std::optional<QPointF> PTTCapsulePanelController::pointerPosition() const
{
    const QPoint pointer = QCursor::pos();
    const QScreen* screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        return std::nullopt;
    return toDevicePixels(capsuleScreen(*screen), pointer);
}

void PTTCapsulePanelController::applyState(PTTCapsuleState state, const QString& receiverIconName)
{
    QQuickItem* root = m_view->rootObject();
    const char* detailKey = capsuleDetailKey(state);
    const bool active = isActiveCapsuleLayout(state);
    root->setProperty("title", localized(capsuleTitleKey(state)));
    root->setProperty("detail", detailKey ? localized(detailKey) : QString());
    root->setProperty("active", active);
    root->setProperty("recording", state == PTTCapsuleState::recording);
    root->setProperty("pillText", active ? pillText(state) : QString());
    root->setProperty("symbol", active ? QString() : resultSymbol(state));
    // An application without an icon in the theme would show an empty square.
    root->setProperty("receiverIconName",
                      !receiverIconName.isEmpty() && QIcon::hasThemeIcon(receiverIconName) ? receiverIconName
                                                                                             : QString());
    m_view->setTitle(localized(capsuleTitleKey(state)));
    // Pixels inside the mask but outside the drawn capsule take the window's colour;
    // without a compositor a transparent colour would show black there.
    m_view->setColor(root->property("fillColor").value<QColor>());
}

QSize PTTCapsulePanelController::contentSize() const
{
    const QQuickItem* root = m_view->rootObject();
    return {int(std::ceil(root->implicitWidth())), int(std::ceil(root->implicitHeight()))};
}

void PTTCapsulePanelController::placeAndClip(QSize size, std::optional<QRectF> targetBounds,
                                             std::optional<QPointF> displayPoint)
{
    std::vector<CapsuleScreen> screens;
    std::size_t primary = 0;
    const QList<QScreen*> all = QGuiApplication::screens();
    for (const QScreen* screen : all) {
        if (screen == QGuiApplication::primaryScreen())
            primary = screens.size();
        screens.push_back(capsuleScreen(*screen));
    }
    const QPoint position = capsulePosition(screens, primary, size, targetBounds, displayPoint);
    m_view->setGeometry(QRect(position, size));
    // The window is only as large as the capsule; the mask cuts its corners round.
    QPainterPath shape;
    const qreal radius = size.height() / 2.0;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius, radius);
    m_view->setMask(QRegion(shape.toFillPolygon().toPolygon()));
}

void PTTCapsulePanelController::warmUp()
{
    // The native window, the scene graph's nodes and the glyphs of the pill are made now;
    // a grab renders without mapping anything (where the backend can).
    applyState(PTTCapsuleState::recording, QString());
    m_view->resize(contentSize());
    m_view->create();
    const qint64 started = monotonicNanoseconds();
    const QImage frame = m_view->grabWindow();
    qCInfo(capsuleLog, "capsule prepared%s in %.1f ms", frame.isNull() ? " without a frame" : "",
           double(monotonicNanoseconds() - started) / 1e6);
}

void PTTCapsulePanelController::logFrames()
{
    // frameSwapped may come from the render thread; the time is taken there, at the swap.
    connect(
        m_view.get(), &QQuickWindow::frameSwapped, this,
        [this] {
            const qint64 requested = m_showRequestedAt.exchange(0);
            if (requested == 0)
                return;
            qCInfo(capsuleLog, "capsule frame %.1f ms after show", double(monotonicNanoseconds() - requested) / 1e6);
            QMetaObject::invokeMethod(this, &PTTCapsulePanelController::frameShown, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void PTTCapsulePanelController::beginFade()
{
    if (!m_currentState || !m_view)
        return;
    const PTTCapsuleState state = *m_currentState;
    if (m_surface) {
        m_surfaceFrames.stop();
        if (!m_surfaceFade)
            m_surfaceFade = new QVariantAnimation(this);
        m_surfaceFade->disconnect(this);
        m_surfaceFade->setStartValue(1.0);
        m_surfaceFade->setEndValue(0.0);
        m_surfaceFade->setDuration(int(scaled(kFadeDuration).count()));
        connect(m_surfaceFade, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& opacity) { presentOnSurface(opacity.toReal()); });
        connect(m_surfaceFade, &QVariantAnimation::finished, this, [this, state] { finishFade(state); });
        m_surfaceFade->start();
        return;
    }
    if (!m_fade) {
        m_fade = new QPropertyAnimation(m_view.get(), "opacity", this);
        m_fade->setEndValue(0.0);
    }
    m_fade->disconnect(this);
    connect(m_fade, &QPropertyAnimation::finished, this, [this, state] { finishFade(state); });
    m_fade->setStartValue(1.0);
    m_fade->setDuration(int(scaled(kFadeDuration).count()));
    m_fade->start();
}

void PTTCapsulePanelController::finishFade(PTTCapsuleState state)
{
    // A show after the fade began has stopped it; its state stays.
    if (m_currentState != state)
        return;
    m_currentState.reset();
    hide();
    m_view->setOpacity(1);
}

} // namespace quillvane
