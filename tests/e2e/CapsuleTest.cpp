// The capsule over another application, under a window manager, as the person dictating
// meets it: the field they were typing in keeps the keyboard focus, keys still reach it,
// and a click where the capsule is lands on the window beneath.
#include "core/Localization.h"
#include "tests/e2e/X11Windows.h"
#include "tests/support/AccessibilityDriver.h"
#include "tests/support/ProcessSignals.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RunTool.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

using namespace quillvane;
using namespace quillvane::testing;

namespace {

// Generous: the machine is shared, and the engine, the bus and the X server answer in
// their own time.
constexpr int kPatience = 60000;

bool pushToTalkKey(const char* action)
{
    return runTool(QStringLiteral("xdotool"), {QString::fromLatin1(action), QStringLiteral("Control_R")});
}

bool clickAt(QPoint point)
{
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()),
                                           QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
}

struct UnderlayState {
    qint64 pid = 0;
    QString text;
    int clicks = -1;
};

// capsule_underlay.py: an entry and, below it, a button filling the screen.
class Underlay {
public:
    Underlay()
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QUILLVANE_CAPSULE_UNDERLAY)});
        readLine(); // ready
    }
    ~Underlay()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 processID() const { return m_process.processId(); }
    UnderlayState focusEntry() { return command("focus"); }
    UnderlayState get() { return command("get"); }

private:
    UnderlayState command(const char* line)
    {
        m_process.write(QByteArray(line) + '\n');
        const QJsonObject answer = QJsonDocument::fromJson(readLine()).object();
        return {answer["pid"].toInteger(), answer["text"].toString(), answer["clicks"].toInt(-1)};
    }
    QByteArray readLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(20000))
                return {};
        }
        return m_process.readLine();
    }

    QProcess m_process;
};

// Run at the screen scale factor of the parameter.
class CapsuleTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_TRUE(m_windows.isConnected());
        ASSERT_TRUE(m_driver.isConnected());
        // Bare Xvfb gives nobody the focus: a capsule that a window manager would
        // focus would pass there.
        if (!m_windows.hasWindowManager()) {
            m_windowManager.start(QStringLiteral("openbox"), {});
            ASSERT_TRUE(m_windowManager.waitForStarted());
            ASSERT_TRUE(waitFor([&] { return m_windows.hasWindowManager(); })) << "openbox did not start";
        }
        ASSERT_TRUE(startApplication());
        ASSERT_TRUE(waitFor([&] { return says("transcription.loaded") && says("ptt.input_listening"); }))
            << "the window never said it was ready";
        m_underlay = std::make_unique<Underlay>();
        ASSERT_TRUE(m_underlay->isRunning());
        m_underlay->focusEntry();
        ASSERT_TRUE(waitFor([&] { return entryHasAllFocus(); })) << "the entry never got the focus";
    }

    void TearDown() override
    {
        m_underlay.reset();
        if (m_application.state() != QProcess::NotRunning) {
            signalProcess(m_application, SIGTERM);
            if (!m_application.waitForFinished(20000))
                m_application.kill();
        }
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.terminate();
            if (!m_windowManager.waitForFinished(5000))
                m_windowManager.kill();
        }
    }

    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kPatience); }

    // The built application on the fixture model, the key on, the first run behind it.
    bool startApplication()
    {
        const QString models = m_home.filePath(QStringLiteral("data/quillvane/Models"));
        const QString settings = m_home.filePath(QStringLiteral("config/Quillvane"));
        if (!QDir().mkpath(models) || !QDir().mkpath(settings))
            return false;
        if (!QFile::copy(QStringLiteral(QUILLVANE_FIXTURE_MODEL), models + QStringLiteral("/ggml-base.bin")))
            return false;
        QFile defaults(settings + QStringLiteral("/defaults.json"));
        const char* settingsText = R"({"ptt.fnInputEnabled": true, "onboarding.hasCompletedPermissionSetup": true})";
        if (!defaults.open(QIODevice::WriteOnly) || defaults.write(settingsText) < 0)
            return false;
        defaults.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quillvane.capsule.info=true"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(GetParam()));
        m_application.setProcessEnvironment(environment);
        m_application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_application.start(QStringLiteral(QUILLVANE_BINARY), {});
        return m_application.waitForStarted();
    }

    // Whether the window says so, perhaps below its fold: at scale 2 the screen holds half
    // as much, and Qt 6.4 reports what is scrolled away as not showing.
    bool says(const char* key) const
    {
        const auto root = m_driver.application(m_application.processId());
        return root && m_driver.find(*root, [&](const AccessibilityDriver::Element& element) {
            return m_driver.name(element) == localized(key);
        });
    }

    // The entry is focused for the X server (the underlay's window) and for the
    // accessibility bus (the entry itself).
    bool entryHasAllFocus() const
    {
        if (!m_windows.focusIsInProcess(m_underlay->processID()))
            return false;
        const auto underlay = m_driver.application(m_underlay->processID());
        const auto entry = underlay ? m_driver.findShowing(*underlay, QStringLiteral("text")) : std::nullopt;
        return entry && m_driver.isFocused(*entry);
    }

    // The capsule's window while it shows that state; it is titled with the state.
    std::optional<QRect> capsuleShowing(const char* titleKey) const
    {
        for (const unsigned long window : m_windows.viewableWindowsTitled(localized(titleKey))) {
            const QRect geometry = m_windows.rootGeometry(window);
            if (!geometry.isEmpty())
                return geometry;
        }
        return std::nullopt;
    }

    X11Windows m_windows;
    AccessibilityDriver m_driver;
    QProcess m_windowManager;
    QTemporaryDir m_home;
    QProcess m_application;
    std::unique_ptr<Underlay> m_underlay;
};

} // namespace

// While the key is held the capsule says it records, at the bottom centre of the screen;
// once let go with only silence heard, it says so for four seconds and then goes by
// itself. Throughout, the entry keeps the focus, and the button under the capsule gets
// the clicks aimed at the capsule.
TEST_P(CapsuleTest, TheFieldKeepsTheFocusAndClicksPassThrough)
{
    const int scale = GetParam();
    ASSERT_TRUE(pushToTalkKey("keydown"));
    std::optional<QRect> recording;
    ASSERT_TRUE(waitFor([&] { return (recording = capsuleShowing("ptt.capsule_recording")).has_value(); }))
        << "no capsule while recording";
    EXPECT_EQ(recording->size(), QSize(173, 32) * scale);
    const QSize screen = m_windows.rootSize();
    EXPECT_LE(std::abs(recording->center().x() - screen.width() / 2), scale);
    EXPECT_EQ(recording->y() + recording->height(), screen.height() - 28 * scale);
    EXPECT_TRUE(entryHasAllFocus()) << "the recording capsule took the focus";
    ASSERT_TRUE(clickAt(recording->center()));
    EXPECT_TRUE(waitFor([&] { return m_underlay->get().clicks == 1; }))
        << "the click on the recording capsule did not reach the window below";
    // Silence long enough to be a recording: too short a press would be no audio.
    QTest::qWait(2500);
    ASSERT_TRUE(pushToTalkKey("keyup"));

    std::optional<QRect> result;
    ASSERT_TRUE(waitFor([&] { return (result = capsuleShowing("ptt.capsule_no_speech")).has_value(); }))
        << "no capsule after silence";
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("abc")}));
    ASSERT_TRUE(capsuleShowing("ptt.capsule_no_speech")) << "the capsule faded before the keys were typed";
    EXPECT_TRUE(waitFor([&] { return m_underlay->get().text == QStringLiteral("abc"); }))
        << "typed keys did not reach the entry: " << m_underlay->get().text.toStdString();
    EXPECT_TRUE(entryHasAllFocus()) << "the result capsule took the focus";
    ASSERT_TRUE(clickAt(result->center()));
    EXPECT_TRUE(waitFor([&] { return m_underlay->get().clicks == 2; }))
        << "the click on the result capsule did not reach the window below";

    EXPECT_TRUE(waitFor([&] { return !capsuleShowing("ptt.capsule_no_speech"); })) << "the result never faded";
    EXPECT_EQ(m_application.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Scales, CapsuleTest, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "scale" + std::to_string(info.param); });
