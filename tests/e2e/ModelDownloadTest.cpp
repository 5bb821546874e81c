// A new user's first start, driven the way a user of a screen reader drives it: the
// built application on an empty profile, its model on the local HTTPS server, the
// buttons pressed and the window read over the accessibility bus.
#include "core/Localization.h"
#include "models/ModelErrors.h"
#include "models/ModelLibrary.h"
#include "tests/support/AccessibilityDriver.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/HttpsTestServer.h"
#include "tests/support/ProcessSignals.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <csignal>

namespace quillvane::testing {
namespace {

using Element = AccessibilityDriver::Element;

constexpr int kWindowTimeoutMs = 30000;
constexpr int kDownloadTimeoutMs = 60000;

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The built application on a profile of its own, as a new user starts it: no model
// anywhere, and a catalogue whose base model is published on the local server behind a
// redirect to its file store, with the test authority trusted through the test endpoints.
class ModelDownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_TRUE(m_driver.isConnected());
        ASSERT_TRUE(m_server.start()) << m_server.errorString().toStdString();
        m_model = contentsOf(QStringLiteral(QUILLVANE_FIXTURE_MODEL));
        ASSERT_GT(m_model.size(), 0);
        for (const char* folder : {"bundle", "home", "config", "data", "cache", "runtime"})
            ASSERT_TRUE(QDir().mkpath(m_profile.filePath(QString::fromLatin1(folder))));
        QFile::setPermissions(m_profile.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLVANE_BUNDLE_INFO), m_profile.filePath("bundle/Info.json")));
        ASSERT_TRUE(writeFile(m_profile.filePath("bundle/TestEndpoints.json"),
                              QJsonDocument(QJsonObject{{"certificateAuthority", m_server.authorityPath()}}).toJson()));
        const QJsonObject base{{"name", "base"},
                               {"file", "ggml-base.bin"},
                               {"bytes", m_model.size()},
                               {"sha1", QString::fromLatin1(QCryptographicHash::hash(m_model, QCryptographicHash::Sha1).toHex())},
                               {"languages", "multilingual"},
                               {"hint", "models.hint_base"}};
        const QJsonObject catalogue{{"version", 1},
                                    {"baseAddress", m_server.origin().toString() + "/models/"},
                                    {"redirectHosts", QJsonArray{"localhost"}},
                                    {"models", QJsonArray{base}}};
        ASSERT_TRUE(writeFile(m_profile.filePath("bundle/ModelCatalogue.json"), QJsonDocument(catalogue).toJson()));
    }

    void TearDown() override
    {
        if (m_application.state() != QProcess::NotRunning) {
            m_application.kill();
            m_application.waitForFinished(10000);
        }
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUILLVANE_BUNDLE_DIR", m_profile.filePath("bundle"));
        environment.insert("HOME", m_profile.filePath("home"));
        environment.insert("XDG_CONFIG_HOME", m_profile.filePath("config"));
        environment.insert("XDG_DATA_HOME", m_profile.filePath("data"));
        environment.insert("XDG_CACHE_HOME", m_profile.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", m_profile.filePath("runtime"));
        return environment;
    }

    // What the next download gets: the catalogue's address sends it on to the file store,
    // as the hub does, and the store serves these bytes by the given rule.
    void publish(const QByteArray& bytes, QJsonObject rule = {})
    {
        const QString path = m_profile.filePath("published.bin");
        ASSERT_TRUE(writeFile(path, bytes));
        m_server.clearRules();
        const QString store = QStringLiteral("https://localhost:%1/store/ggml-base.bin").arg(m_server.origin().port());
        m_server.addRule({{"path", "/models/ggml-base.bin"}, {"action", "redirect"}, {"location", store}});
        rule.insert("path", "/store/");
        rule.insert("action", "file");
        rule.insert("file", path);
        m_server.addRule(rule);
    }

    // Starts the application and waits until its window says how its model stands.
    void startApplication()
    {
        m_application.setProcessEnvironment(environment());
        m_application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_application.start(QStringLiteral(QUILLVANE_BINARY), {});
        ASSERT_TRUE(m_application.waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                m_window = m_driver.application(m_application.processId());
                return m_window.has_value() || m_application.state() == QProcess::NotRunning;
            },
            kWindowTimeoutMs));
        ASSERT_TRUE(m_window.has_value()) << "the application ended before its window showed";
        ASSERT_TRUE(waitUntilShown([&](const QStringList& shown) { return shown.contains(kMissing) || shown.contains(kReady); },
                                   kWindowTimeoutMs));
    }

    void quitApplication()
    {
        // An ended process has id 0, and kill(0) would end this test's whole process group.
        ASSERT_GT(m_application.processId(), 0) << "the application ended on its own";
        quillvane::testing::signalProcess(m_application, SIGTERM);
        ASSERT_TRUE(m_application.waitForFinished(20000));
        EXPECT_EQ(m_application.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_application.exitCode(), 0);
    }

    QStringList shown() const { return m_driver.shownNames(*m_window); }

    // Waits until what the window shows meets the condition; a failure says what it showed.
    ::testing::AssertionResult waitUntilShown(const std::function<bool(const QStringList&)>& condition, int timeoutMs)
    {
        QStringList last;
        if (QTest::qWaitFor([&] { return condition(last = shown()); }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window shows: " << last.join(" | ").toStdString();
    }

    void pressDownload()
    {
        const auto button = m_driver.findNamed(*m_window, "push button", downloadOffer());
        ASSERT_TRUE(button.has_value()) << shown().join(" | ").toStdString();
        ASSERT_TRUE(m_driver.isShowing(*button));
        ASSERT_TRUE(m_driver.press(*button));
    }

    QString downloadOffer() const
    {
        return localized("models.download_recommended").arg("base", formatModelSize(m_model.size()));
    }

    // For a person to look at: QUILLVANE_E2E_SCREENSHOTS names a folder to keep them in.
    static void screenshot(const QString& name)
    {
        const QString folder = qEnvironmentVariable("QUILLVANE_E2E_SCREENSHOTS");
        if (folder.isEmpty())
            return;
        // The accessibility tree changes before the next frame is drawn.
        QTest::qWait(500);
        QProcess::execute("import", {"-window", "root", QDir(folder).filePath(name + ".png")});
    }

    QString modelsFolder() const { return m_profile.filePath("data/quillvane/Models"); }
    QString installedModel() const { return modelsFolder() + "/ggml-base.bin"; }
    QString partialModel() const { return installedModel() + ".partial"; }

    QString selectedModel() const
    {
        const QJsonObject defaults =
            QJsonDocument::fromJson(contentsOf(m_profile.filePath("config/Quillvane/defaults.json"))).object();
        return defaults.value(ModelLibrary::kSelectedModelKey).toString();
    }

    const QString kMissing = localized("transcription.model_not_installed");
    const QString kReady = localized("transcription.loaded");

    QTemporaryDir m_profile;
    HttpsTestServer m_server;
    AccessibilityDriver m_driver;
    QByteArray m_model;
    QProcess m_application;
    std::optional<Element> m_window;
};

// The megabytes received so far, from texts such as "2 MB of 5 MB, 1 MB per second, …".
QList<int> megabytesReceived(const QStringList& texts, const QString& total)
{
    const QRegularExpression progress(QStringLiteral("^(\\d+) MB of %1").arg(QRegularExpression::escape(total)));
    QList<int> received;
    for (const QString& text : texts) {
        if (const auto match = progress.match(text); match.hasMatch())
            received.append(match.captured(1).toInt());
    }
    return received;
}

// From "model missing" to "ready" through the window alone; the model recognises its
// sentence, and the choice holds when the application starts again.
TEST_F(ModelDownloadTest, AFreshProfileGetsItsModelThroughTheWindowAndKeepsIt)
{
    // About four seconds on the way, so the progress shows.
    publish(m_model, {{"rate", m_model.size() / 4}});
    ASSERT_NO_FATAL_FAILURE(startApplication());
    ASSERT_TRUE(shown().contains(kMissing));
    screenshot("model-missing");
    ASSERT_NO_FATAL_FAILURE(pressDownload());

    const QString total = formatModelSize(m_model.size());
    QList<int> received;
    bool cancelShown = false;
    ASSERT_TRUE(waitUntilShown(
        [&](const QStringList& names) {
            const QList<int> now = megabytesReceived(names, total);
            const bool firstMegabytes = std::any_of(now.begin(), now.end(), [](int megabytes) { return megabytes > 0; })
                                        && std::none_of(received.begin(), received.end(), [](int megabytes) { return megabytes > 0; });
            received += now;
            if (firstMegabytes)
                screenshot("model-downloading");
            cancelShown = cancelShown || names.contains(localized("models.cancel_download"));
            return names.contains(kReady);
        },
        kDownloadTimeoutMs));
    screenshot("model-ready");

    ASSERT_FALSE(received.isEmpty()) << "the progress never showed";
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
    EXPECT_LT(received.constFirst(), total.split(' ').constFirst().toInt()) << "no progress before the end was seen";
    EXPECT_TRUE(cancelShown);
    EXPECT_FALSE(shown().contains(downloadOffer()));
    EXPECT_EQ(contentsOf(installedModel()), m_model);
    EXPECT_FALSE(QFile::exists(partialModel()));
    EXPECT_EQ(m_server.requestsTo("/store/").size(), 1);
    EXPECT_EQ(selectedModel(), "ggml-base.bin");

    // The list of models shows the downloaded one in use, and closes again.
    const QString inUse = localized("models.state_in_use");
    const auto chooseAnother = m_driver.findNamed(*m_window, "push button", localized("models.choose_another"));
    ASSERT_TRUE(chooseAnother.has_value());
    ASSERT_TRUE(m_driver.press(*chooseAnother));
    ASSERT_TRUE(waitUntilShown([&](const QStringList& names) { return names.contains(inUse); }, kWindowTimeoutMs));
    screenshot("model-list");
    const auto close = m_driver.findNamed(*m_window, "push button", localized("models.close"));
    ASSERT_TRUE(close.has_value());
    ASSERT_TRUE(m_driver.press(*close));
    EXPECT_TRUE(waitUntilShown([&](const QStringList& names) { return !names.contains(inUse); }, kWindowTimeoutMs));

    ASSERT_NO_FATAL_FAILURE(quitApplication());
    ASSERT_NO_FATAL_FAILURE(startApplication());
    EXPECT_TRUE(shown().contains(kReady));
    EXPECT_FALSE(shown().contains(downloadOffer()));
    EXPECT_EQ(m_server.requestsTo("/store/").size(), 1) << "the kept model is not fetched again";
    ASSERT_NO_FATAL_FAILURE(quitApplication());

    // The downloaded model recognises through the engine, named as the list names it.
    const TemporaryFolder folder;
    const std::string audio = folder.file("speech.wav");
    ASSERT_TRUE(writeAudioFile(audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1,
                               toneOnFirstChannel(1, 16000, 2.0, 220.0, 0.3f)));
    QProcess transcribe;
    transcribe.setProcessEnvironment(environment());
    transcribe.start(QStringLiteral(QUILLVANE_TRANSCRIBE), {"base", QString::fromStdString(audio)});
    ASSERT_TRUE(transcribe.waitForFinished(60000));
    EXPECT_EQ(transcribe.exitCode(), 0) << transcribe.readAllStandardError().toStdString();
    EXPECT_EQ(transcribe.readAllStandardOutput(), QByteArray(QUILLVANE_FIXTURE_SENTENCE "\n"));
}

// A download that is cancelled or is not the published model is never used: the window
// says why and offers the download again, and no model file is left behind. A cut-short
// one keeps only its partial file, from which the next press continues.
TEST_F(ModelDownloadTest, ACancelledOrBadDownloadIsNeverUsedAndTheNextPressFinishesIt)
{
    QByteArray changed = m_model;
    changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x5A);
    struct Case {
        const char* name;
        QByteArray published;
        QJsonObject rule;
        QString message;
        bool keepsPartial;
    };
    const Case cases[] = {
        {"a changed file", changed, {}, localized("models.error_wrong_hash").arg("base"), false},
        {"a longer file", m_model + QByteArray(4096, '\0'), {}, localized("models.error_wrong_size").arg("base"), false},
        {"cut off halfway", m_model, {{"dropAfter", m_model.size() / 2}}, localized("models.error_connection"), true},
    };

    ASSERT_NO_FATAL_FAILURE(startApplication());

    // Cancelled on the way by its button: nothing of it stays.
    ASSERT_NO_FATAL_FAILURE(publish(m_model, {{"rate", m_model.size() / 8}}));
    ASSERT_NO_FATAL_FAILURE(pressDownload());
    const QString cancel = localized("models.cancel_download");
    ASSERT_TRUE(waitUntilShown([&](const QStringList& names) { return names.contains(cancel); }, kWindowTimeoutMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(partialModel()).size() > 0; }, kDownloadTimeoutMs));
    const auto cancelButton = m_driver.findNamed(*m_window, "push button", cancel);
    ASSERT_TRUE(cancelButton.has_value());
    ASSERT_TRUE(m_driver.press(*cancelButton));
    ASSERT_TRUE(waitUntilShown([&](const QStringList& names) { return names.contains(localized("models.error_canceled")); },
                               kWindowTimeoutMs));
    EXPECT_TRUE(waitUntilShown([&](const QStringList& names) { return names.contains(downloadOffer()); }, 10000));
    EXPECT_FALSE(QFile::exists(installedModel()));
    EXPECT_FALSE(QFile::exists(partialModel()));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(publish(c.published, c.rule));
        ASSERT_NO_FATAL_FAILURE(pressDownload());
        ASSERT_TRUE(waitUntilShown([&](const QStringList& names) { return names.contains(c.message); },
                                   kDownloadTimeoutMs));
        screenshot(QStringLiteral("model-refused-%1").arg(QString::fromLatin1(c.name).replace(' ', '-')));
        EXPECT_TRUE(waitUntilShown([&](const QStringList& names) { return names.contains(downloadOffer()); }, 10000));
        EXPECT_TRUE(shown().contains(kMissing));
        EXPECT_FALSE(QFile::exists(installedModel()));
        EXPECT_EQ(QFile::exists(partialModel()), c.keepsPartial);
        EXPECT_EQ(selectedModel(), QString());
    }

    // The partial file of the cut-off download is continued, not fetched again.
    const qint64 kept = QFileInfo(partialModel()).size();
    ASSERT_GT(kept, 0);
    ASSERT_NO_FATAL_FAILURE(publish(m_model));
    ASSERT_NO_FATAL_FAILURE(pressDownload());
    ASSERT_TRUE(waitUntilShown([&](const QStringList& names) { return names.contains(kReady); }, kDownloadTimeoutMs));
    const auto requests = m_server.requestsTo("/store/");
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.constLast().headers.value("range"), QStringLiteral("bytes=%1-").arg(kept));
    EXPECT_EQ(contentsOf(installedModel()), m_model);
    EXPECT_FALSE(QFile::exists(partialModel()));
    EXPECT_EQ(selectedModel(), "ggml-base.bin");
    ASSERT_NO_FATAL_FAILURE(quitApplication());
}

// "Choose a Model File…" on a desktop without a Qt platform theme, as the test X server
// is: a file chooser shows over the window (Qt's own dialog, as no portal offers one on
// this session bus), a cancel leaves everything as it was, and the file chosen in it is
// read, added to the models and used; the application lives through it all.
TEST_F(ModelDownloadTest, AModelFileChosenInTheFileChooserIsAddedAndUsed)
{
    const QString chosen = m_profile.filePath("home/my speech model.bin");
    ASSERT_TRUE(writeFile(chosen, m_model));
    ASSERT_NO_FATAL_FAILURE(startApplication());
    const auto chooseAnother = m_driver.findNamed(*m_window, "push button", localized("models.choose_another"));
    ASSERT_TRUE(chooseAnother.has_value()) << shown().join(" | ").toStdString();
    ASSERT_TRUE(m_driver.press(*chooseAnother));
    const QString chooseFile = localized("models.choose_file");
    ASSERT_TRUE(waitUntilShown([&](const QStringList& names) { return names.contains(chooseFile); }, kWindowTimeoutMs));

    const QString title = localized("models.choose_file_title");
    // Opens the chooser and returns its window once it shows.
    const auto openChooser = [&]() -> std::optional<Element> {
        std::optional<Element> button;
        const bool usable = QTest::qWaitFor(
            [&] { return (button = m_driver.findNamed(*m_window, "push button", chooseFile)) && m_driver.isEnabled(*button); },
            kWindowTimeoutMs);
        if (!usable || !m_driver.press(*button))
            return std::nullopt;
        std::optional<Element> dialog;
        (void)QTest::qWaitFor(
            [&] {
                dialog = m_driver.findNamed(*m_window, "dialog", title);
                return (dialog && m_driver.isShowing(*dialog)) || m_application.state() == QProcess::NotRunning;
            },
            kWindowTimeoutMs);
        return dialog;
    };
    const auto pressIn = [&](const Element& dialog, const QString& name) {
        const auto button = m_driver.findNamed(dialog, "push button", name);
        return button && m_driver.press(*button);
    };

    auto dialog = openChooser();
    ASSERT_TRUE(dialog.has_value()) << "no file chooser showed; the application "
                                    << (m_application.state() == QProcess::NotRunning ? "ended" : "runs");
    screenshot("model-file-chooser");
    ASSERT_TRUE(pressIn(*dialog, "Cancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_driver.findNamed(*m_window, "dialog", title); }, kWindowTimeoutMs));
    ASSERT_EQ(m_application.state(), QProcess::Running);
    EXPECT_TRUE(shown().contains(kMissing));

    dialog = openChooser();
    ASSERT_TRUE(dialog.has_value()) << "the chooser did not open a second time; the application "
                                    << (m_application.state() == QProcess::NotRunning ? "ended" : "runs");
    const auto fileName = m_driver.find(*dialog, [&](const Element& element) {
        return m_driver.roleName(element) == "text" && m_driver.isShowing(element);
    });
    ASSERT_TRUE(fileName.has_value()) << "the chooser has no field for the file's name";
    ASSERT_TRUE(m_driver.setText(*fileName, chosen));
    ASSERT_TRUE(pressIn(*dialog, "Open"));
    ASSERT_TRUE(waitUntilShown([&](const QStringList& names) { return names.contains(kReady); }, kDownloadTimeoutMs));
    screenshot("model-file-chosen");
    ASSERT_EQ(m_application.state(), QProcess::Running);
    EXPECT_FALSE(m_driver.findNamed(*m_window, "dialog", title).has_value());
    ASSERT_FALSE(selectedModel().isEmpty());
    EXPECT_EQ(contentsOf(modelsFolder() + "/" + selectedModel()), m_model);

    // The list's rows, the catalogue's model and the one added, keep their states in one
    // column.
    const auto leftEdge = [&](const QString& text) -> std::optional<int> {
        const auto label = m_driver.findNamed(*m_window, "label", text);
        const auto place = label ? m_driver.extents(*label) : std::nullopt;
        return place ? std::optional(place->left()) : std::nullopt;
    };
    const auto notDownloaded = leftEdge(localized("models.state_not_installed"));
    ASSERT_TRUE(notDownloaded.has_value()) << shown().join(" | ").toStdString();
    EXPECT_EQ(leftEdge(localized("models.state_in_use")), notDownloaded);
    ASSERT_NO_FATAL_FAILURE(quitApplication());
}

} // namespace
} // namespace quillvane::testing
