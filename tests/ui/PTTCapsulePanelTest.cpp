// The capsule's real window on the offscreen platform, its timers sped up: which states
// fade and when, and the window's shape and place.
#include "core/CapsuleSurface.h"
#include "ui/PTTCapsulePanelController.h"
#include "ui/PTTCapsulePlacement.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

Q_IMPORT_QML_PLUGIN(QuillvanePlugin)

using namespace quillvane;
using namespace std::chrono_literals;
using State = PTTCapsuleState;

namespace {

// 4 s become 200 ms: long enough apart to tell the delays from each other on a busy
// machine, short enough to wait for.
constexpr int kDivisor = 20;

class PTTCapsulePanelTest : public ::testing::Test {
protected:
    void SetUp() override { engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

    std::unique_ptr<PTTCapsulePanelController> makePanel()
    {
        auto panel = std::make_unique<PTTCapsulePanelController>(engine, false, kDivisor);
        EXPECT_NE(panel->window(), nullptr) << "the capsule's view did not load";
        return panel;
    }

    static void show(PTTCapsulePanelController& panel, State state)
    {
        panel.show(state, std::nullopt, std::nullopt, QString());
    }

    // How long the panel stayed up; none if it was still shown after five seconds.
    static std::optional<std::chrono::milliseconds> timeUntilHidden(PTTCapsulePanelController& panel,
                                                                      const QElapsedTimer& since)
    {
        if (!QTest::qWaitFor([&] { return !panel.isVisible(); }, 5000))
            return std::nullopt;
        return std::chrono::milliseconds(since.elapsed());
    }

    QQmlEngine engine;
};

} // namespace

TEST_F(PTTCapsulePanelTest, ResultStatesFadeNoSoonerThanTheirOwnDelay)
{
    for (const State state : {State::savedToHistory, State::noSpeech, State::noAudio, State::recognitionFailure,
                              State::insertionFailure, State::captureFailure}) {
        auto panel = makePanel();
        QElapsedTimer shown;
        shown.start();
        show(*panel, state);
        EXPECT_TRUE(panel->isVisible()) << int(state);
        const auto hiddenAfter = timeUntilHidden(*panel, shown);
        ASSERT_TRUE(hiddenAfter) << "state " << int(state) << " never faded";
        EXPECT_GE(*hiddenAfter, *capsuleFadeDelay(state) / kDivisor) << int(state);
        EXPECT_EQ(panel->currentState(), std::nullopt) << int(state);
    }
}

// Shown together, the 2 s state is gone while the 4 s one still shows.
TEST_F(PTTCapsulePanelTest, TheShorterDelayFadesFirst)
{
    auto saved = makePanel();
    auto noSpeech = makePanel();
    show(*saved, State::savedToHistory);
    show(*noSpeech, State::noSpeech);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saved->isVisible(); }, 5000));
    EXPECT_TRUE(noSpeech->isVisible());
    EXPECT_EQ(noSpeech->currentState(), State::noSpeech);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !noSpeech->isVisible(); }, 5000));
}

TEST_F(PTTCapsulePanelTest, ActiveStatesStayUntilTheNextState)
{
    auto panel = makePanel();
    show(*panel, State::recording);
    show(*panel, State::finalizing);
    // Twice the longest delay and its fade.
    QTest::qWait(2 * (4000 + 200) / kDivisor);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->currentState(), State::finalizing);
}

TEST_F(PTTCapsulePanelTest, ANewShowCancelsThePendingFade)
{
    auto panel = makePanel();
    show(*panel, State::noSpeech);
    QTest::qWait(4000 / kDivisor / 2);
    show(*panel, State::recording);
    QTest::qWait(2 * (4000 + 200) / kDivisor);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->currentState(), State::recording);
    EXPECT_DOUBLE_EQ(panel->window()->opacity(), 1.0);
}

TEST_F(PTTCapsulePanelTest, DismissHidesAtOnceAndNoFadeComesBack)
{
    auto panel = makePanel();
    show(*panel, State::captureFailure);
    panel->dismiss();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->currentState(), std::nullopt);
    show(*panel, State::finalizing);
    QTest::qWait(2 * (4000 + 200) / kDivisor);
    EXPECT_TRUE(panel->isVisible());
}

// The window is exactly the capsule, its corners cut by the mask (no black corners
// without a compositor), drawn after each show at the bottom centre of the only screen,
// and it asks for neither the focus nor the pointer's clicks.
TEST_F(PTTCapsulePanelTest, TheWindowIsTheCapsulesShapeAtTheBottomOfTheScreen)
{
    auto panel = makePanel();
    QQuickView* window = panel->window();
    ASSERT_NE(window, nullptr);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (const State state : {State::recording, State::recognitionFailure}) {
        QSignalSpy frames(panel.get(), &PTTCapsulePanelController::frameShown);
        show(*panel, state);
        EXPECT_TRUE(frames.wait(5000)) << "no frame after showing state " << int(state);
        const QRect geometry = window->geometry();
        if (state == State::recording) {
            EXPECT_EQ(geometry.size(), QSize(173, 32));
        } else {
            EXPECT_GE(geometry.height(), 44);
            EXPECT_LE(geometry.width(), 320);
            // Title and detail both: taller than a single line's card.
            EXPECT_GT(geometry.height(), 32);
        }
        EXPECT_EQ(geometry.bottom() + 1, available.bottom() + 1 - 28) << int(state);
        EXPECT_LE(std::abs(geometry.center().x() - available.center().x()), 1) << int(state);
        const QRegion mask = window->mask();
        EXPECT_EQ(mask.boundingRect(), QRect(QPoint(0, 0), geometry.size())) << int(state);
        EXPECT_FALSE(mask.contains(QPoint(0, 0))) << int(state);
        EXPECT_FALSE(mask.contains(QPoint(geometry.width() - 1, geometry.height() - 1))) << int(state);
        EXPECT_TRUE(mask.contains(QPoint(geometry.width() / 2, geometry.height() / 2))) << int(state);
    }
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(window->flags().testFlag(Qt::BypassWindowManagerHint));
}

namespace {

// An icon theme of one application icon, solid red, so that the capsule's pixels tell
// whether it was drawn.
bool installRedIconTheme(const QTemporaryDir& folder)
{
    const QString theme = folder.filePath(QStringLiteral("capsule-test"));
    if (!QDir().mkpath(theme + QStringLiteral("/32x32/apps")))
        return false;
    QFile index(theme + QStringLiteral("/index.theme"));
    if (!index.open(QIODevice::WriteOnly)
        || index.write("[Icon Theme]\nName=capsule-test\nDirectories=32x32/apps\n\n[32x32/apps]\nSize=32\n") < 0)
        return false;
    index.close();
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(Qt::red);
    if (!red.save(theme + QStringLiteral("/32x32/apps/capsule-test-receiver.png")))
        return false;
    QIcon::setThemeSearchPaths({folder.path()});
    QIcon::setThemeName(QStringLiteral("capsule-test"));
    return true;
}

int redPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
    return count;
}

} // namespace

// The receiving application's icon where the theme has one; where it has none, the
// microphone rather than an empty square.
TEST_F(PTTCapsulePanelTest, ShowsTheReceiversIconOrElseTheMicrophone)
{
    QTemporaryDir themes;
    ASSERT_TRUE(installRedIconTheme(themes));
    auto panel = makePanel();
    ASSERT_NE(panel->window(), nullptr);

    panel->show(State::recording, std::nullopt, std::nullopt, QStringLiteral("capsule-test-receiver"));
    const QImage withIcon = panel->window()->grabWindow();
    // Most of the 18 × 18 icon; its corners are rounded off.
    EXPECT_GT(redPixels(withIcon), 250);

    panel->show(State::recording, std::nullopt, std::nullopt, QStringLiteral("no-such-application"));
    const QImage withoutIcon = panel->window()->grabWindow();
    EXPECT_EQ(redPixels(withoutIcon), 0);
    EXPECT_EQ(panel->window()->rootObject()->property("receiverIconName").toString(), QString())
        << "an application without an icon must get the microphone";
}

namespace {

QtMessageHandler qtMessages = nullptr;

// The offscreen platform can neither shape nor raise a window and says so at every
// show; the end-to-end test meets both on the X server.
void withoutOffscreenLimits(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (qtMessages && !message.startsWith(QLatin1String("This plugin does not support")))
        qtMessages(type, context, message);
}

} // namespace

int main(int argc, char** argv)
{
    qtMessages = qInstallMessageHandler(withoutOffscreenLimits);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

// A compositor's surface above every window, as the capsule sees it.
class RecordingSurface : public CapsuleSurface {
public:
    bool present(const QImage& image, int bottomMargin) override
    {
        pictures.push_back(image);
        margin = bottomMargin;
        isShown = true;
        return true;
    }
    void withdraw() override { isShown = false; }

    std::vector<QImage> pictures;
    int margin = 0;
    bool isShown = false;
};

} // namespace

// Where a surface above every window takes the capsule, its own window is never mapped:
// the surface gets the capsule's picture, cut round, kept moving while it records, and
// taken away when the capsule goes.
TEST_F(PTTCapsulePanelTest, OnASurfaceTheWindowIsNeverMapped)
{
    auto panel = makePanel();
    RecordingSurface surface;
    panel->setSurface(&surface);
    show(*panel, State::recording);
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_TRUE(panel->isVisible());
    ASSERT_TRUE(surface.isShown);
    ASSERT_FALSE(surface.pictures.empty());
    const QImage& picture = surface.pictures.front();
    const QSize size = picture.size() / picture.devicePixelRatio();
    EXPECT_EQ(size, panel->window()->size());
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "the corners are not cut round";
    EXPECT_EQ(qAlpha(picture.pixel(picture.width() / 2, picture.height() / 2)), 255);
    EXPECT_EQ(surface.margin, capsuleBottomOffset);
    EXPECT_TRUE(QTest::qWaitFor([&] { return surface.pictures.size() > 3; }, 5000))
        << "the recording's picture does not move";

    show(*panel, State::savedToHistory);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !surface.isShown; }, 5000)) << "the result never faded";
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->window()->isVisible());
}
