// Screenshots of the capsule's states over a window of the scheme's ground, for review:
//   capsule_screenshots OUTPUT_FOLDER [dark|high-contrast|high-contrast-dark]
// under an X server (tools/with-test-services.sh), with QT_SCALE_FACTOR for other scales.
// Each state is shot from the X server's own pixels, so anything the mask leaves black
// without a compositor shows.
#include "ui/Colors.h"
#include "ui/PTTCapsulePanelController.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickView>
#include <QRasterWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(QuillvanePlugin)

using namespace quillvane;

namespace {

class GroundWindow : public QRasterWindow {
public:
    explicit GroundWindow(QColor ground)
        : m_ground(ground)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), m_ground); }

private:
    QColor m_ground;
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [dark|high-contrast|high-contrast-dark]\n", argv[0]);
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(output.path());
    const QString scheme = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("light");
    Colors colors(nullptr);
    colors.apply({scheme.endsWith(QLatin1String("dark")), scheme.startsWith(QLatin1String("high-contrast"))});
    Colors::install(&colors);
    QScreen* screen = QGuiApplication::primaryScreen();
    GroundWindow ground(colors.background());
    ground.setGeometry(screen->geometry());
    ground.show();
    if (!QTest::qWaitForWindowExposed(&ground))
        std::fprintf(stderr, "the ground window was never shown\n");

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    PTTCapsulePanelController panel(engine, false);
    if (!panel.window())
        return 1;
    const QString scale = QString::number(screen->devicePixelRatio());
    const std::pair<PTTCapsuleState, const char*> shots[] = {
        {PTTCapsuleState::recording, "recording"},
        {PTTCapsuleState::finalizing, "finalizing"},
        {PTTCapsuleState::savedToHistory, "saved"},
        {PTTCapsuleState::recognitionFailure, "recognition-failure"},
        {PTTCapsuleState::insertionFailure, "insertion-failure"},
    };
    for (const auto& [state, name] : shots) {
        QSignalSpy frames(&panel, &PTTCapsulePanelController::frameShown);
        panel.show(state, std::nullopt, std::nullopt, QString());
        if (!frames.wait(5000))
            std::fprintf(stderr, "no frame for %s\n", name);
        // A moment for the waveform to move off its first position.
        QTest::qWait(300);
        const QRect capsule = panel.window()->geometry();
        const QRect around = capsule.adjusted(-40, -40, 40, 40).intersected(screen->geometry());
        const QPixmap shot = screen->grabWindow(0, around.x(), around.y(), around.width(), around.height());
        const QString file =
            output.filePath(QStringLiteral("capsule-%1-%2-scale%3.png").arg(QLatin1String(name), scheme, scale));
        if (!shot.save(file))
            std::fprintf(stderr, "could not write %s\n", qPrintable(file));
    }
    return 0;
}
