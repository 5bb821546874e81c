#include "tests/e2e/DictatingApplication.h"

#include "core/Localization.h"
#include "tests/e2e/X11Windows.h"
#include "tests/support/ProcessSignals.h"
#include "tests/support/RunTool.h"
#include "tests/support/MutterTestSession.h"
#include "tests/support/WaylandTestSession.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace quillvane::testing {

namespace {

constexpr int kPatience = 60000;

} // namespace

bool DictatingApplication::xdotool(const QStringList& arguments)
{
    return runTool(QStringLiteral("xdotool"), arguments);
}

bool DictatingApplication::holdTheKey()
{
    return xdotool({QStringLiteral("keydown"), QStringLiteral("Control_R")});
}

bool DictatingApplication::releaseTheKey()
{
    return xdotool({QStringLiteral("keyup"), QStringLiteral("Control_R")});
}

bool DictatingApplication::capsuleShows(const char* titleKey)
{
    return !X11Windows().viewableWindowsTitled(localized(titleKey)).empty();
}

bool waitPatiently(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, kPatience);
}

DictatingApplication::DictatingApplication()
    : m_speech(m_home.filePath(QStringLiteral("sentence.wav")))
{
}

DictatingApplication::~DictatingApplication()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    signalProcess(m_process, SIGTERM);
    if (!m_process.waitForFinished(20000))
        m_process.kill();
}

void DictatingApplication::start(Profile profile)
{
    using Model = Profile::Model;
    ASSERT_TRUE(runTool(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), m_speech, sentence()}));
    ASSERT_TRUE(m_driver.isConnected());
    const QString models = m_home.filePath(QStringLiteral("data/quillvane/Models"));
    const QString settings = m_home.filePath(QStringLiteral("config/Quillvane"));
    ASSERT_TRUE(QDir().mkpath(models) && QDir().mkpath(settings));
    const QString model = models + QStringLiteral("/ggml-base.bin");
    if (profile.model == Model::fixture) {
        const QString source = profile.modelFile.isEmpty() ? QStringLiteral(QUILLVANE_FIXTURE_MODEL) : profile.modelFile;
        ASSERT_TRUE(QFile::copy(source, model));
    }
    if (profile.model == Model::damaged) {
        QFile damaged(model);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly) && damaged.write(QByteArray(4096, 'x')) == 4096);
    }
    if (profile.isSetUp) {
        QFile defaults(settings + QStringLiteral("/defaults.json"));
        const char* settingsText = R"({"ptt.fnInputEnabled": true, "onboarding.hasCompletedPermissionSetup": true})";
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly) && defaults.write(settingsText) >= 0);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    if (profile.isUnderWayland) {
        // The audio server stays the session's, found by its socket in the session's
        // runtime folder.
        if (!environment.contains(QStringLiteral("PULSE_SERVER")))
            environment.insert(QStringLiteral("PULSE_SERVER"),
                               QStringLiteral("unix:") + environment.value(QStringLiteral("XDG_RUNTIME_DIR"))
                                   + QStringLiteral("/pulse/native"));
        m_runtime = m_home.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(m_runtime));
        ASSERT_TRUE(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        environment = profile.gnome ? profile.gnome->clientEnvironment(environment)
                                    : wayland::clientEnvironment(environment);
    }
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(QUILLVANE_BINARY), {});
    ASSERT_TRUE(m_process.waitForStarted());
    const QString withoutModel =
        localized("ptt.input_listening_refused").arg(localized("ptt.status_model_missing"));
    ASSERT_TRUE(waitPatiently([&] {
        if (!profile.isSetUp)
            return shows("onboarding.permissions_title");
        // No way there watches the key before a binding of the compositor has run us.
        if (profile.isUnderWayland)
            return shows("transcription.loaded");
        if (profile.model != Model::fixture)
            return showsText(withoutModel);
        return shows("transcription.loaded") && shows("ptt.input_listening");
    })) << "the window never said it was ready: " << screen();
}

void DictatingApplication::dictateTheSentence(const QString& feed, const QString& partial)
{
    ASSERT_TRUE(holdTheKey());
    ASSERT_TRUE(waitPatiently([&] { return shows("ptt.status_recording"); })) << screen();
    speakTheSentence(feed);
    // Not the whole patience: the key stays down meanwhile, and a minute of audio
    // would be two windows of text.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return textLabelled("ptt.partial_accessibility_label").value_or(QString()) == partial; }, 15000))
        << "no partial text while the key was held";
    ASSERT_TRUE(releaseTheKey());
}

void DictatingApplication::speakTheSentence(const QString& feed) const
{
    ASSERT_TRUE(runTool(QStringLiteral("paplay"), {QStringLiteral("--device=") + feed, m_speech}));
}

QByteArray DictatingApplication::savedSettings() const
{
    QFile defaults(m_home.filePath(QStringLiteral("config/Quillvane/defaults.json")));
    return defaults.open(QIODevice::ReadOnly) ? defaults.readAll() : QByteArray();
}

std::optional<AccessibilityDriver::Element> DictatingApplication::window() const
{
    return m_driver.application(processID());
}

QStringList DictatingApplication::shownNames() const
{
    const auto root = window();
    return root ? m_driver.shownNames(*root) : QStringList();
}

bool DictatingApplication::shows(const char* key) const
{
    return showsText(localized(key));
}

bool DictatingApplication::showsText(const QString& text) const
{
    return shownNames().contains(text);
}

std::string DictatingApplication::screen() const
{
    return shownNames().join(QStringLiteral(" | ")).toStdString();
}

std::optional<QString> DictatingApplication::textLabelled(const char* key) const
{
    const auto root = window();
    const auto element = root ? m_driver.find(*root, [&](const AccessibilityDriver::Element& candidate) {
        return m_driver.name(candidate) == localized(key) && m_driver.isShowing(candidate);
    })
                              : std::nullopt;
    return element ? std::optional(m_driver.text(*element)) : std::nullopt;
}

bool DictatingApplication::pressButton(const char* key) const
{
    const auto root = window();
    const auto button = root ? m_driver.findNamed(*root, QStringLiteral("push button"), localized(key)) : std::nullopt;
    return button && m_driver.press(*button);
}

bool DictatingApplication::press(const QString& role, const QString& name) const
{
    const auto root = window();
    const auto element = root ? m_driver.find(*root, [&](const AccessibilityDriver::Element& candidate) {
        return m_driver.isShowing(candidate) && m_driver.roleName(candidate) == role && m_driver.name(candidate) == name;
    })
                              : std::nullopt;
    return element && m_driver.press(*element);
}

} // namespace quillvane::testing
