#include "core/Bundle.h"
#include "core/Localization.h"
#include "history/EncryptedRawAudioWriter.h"
#include "history/HistoryKeychain.h"
#include "platform/linux/secrets/LibsecretSecretStore.h"
#include "tests/e2e/X11Windows.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/ProcessSignals.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace quillvane;
using namespace quillvane::test;

namespace {

const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");

// Long enough for espeak-ng to speak for about half a minute.
const QString speech = QStringLiteral(
    "Long recordings are cut into pieces of twenty seconds, and every piece is recognised while the "
    "recording goes on. The transcript grows as the meeting continues, and it is written to the history "
    "after every piece, so that nothing is lost when the computer stops. A pause finishes the piece that was "
    "being collected, and the next piece is counted from the moment the recording resumes. The computer's own "
    "sound can be mixed with the microphone, so that both sides of a call are kept. When the recording is "
    "finished, the transcript is saved as complete, and the audio is kept beside it when the user asked for it.");

// A world of the recording's own: history, settings and the instance lock in scratch
// folders, the model at the user's model location, the test services' audio server and
// keyring, and no system bus.
class RecordingWorld {
public:
    RecordingWorld()
    {
        const QString audioServer = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native");
        for (const char* folder : {"data/quillvane/Models", "config/Quillvane", "runtime"})
            QDir(root.path()).mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(path("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        isReady = QFile::copy(QStringLiteral(QUILLVANE_FIXTURE_MODEL), path("data/quillvane/Models/ggml-base.bin"));
        QFile defaults(path("config/Quillvane/defaults.json"));
        isReady = isReady && defaults.open(QIODevice::WriteOnly)
            && defaults.write(R"({"rawAudioHistoryEnabled": true})") > 0;
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        environment.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + audioServer);
        // Off the shared system bus, where the sleep notifier's test plays logind: these
        // recordings run without sleep notices, as on a machine without a system bus.
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=") + path("no-system-bus"));
    }

    QString path(const char* relative) const { return root.path() + QLatin1Char('/') + QString::fromLatin1(relative); }
    QString historyFolder() const { return path("data/Quillvane"); }

    std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment);
        // Its diagnostics go to the test's log; a pipe nobody reads would fill and stall it.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(program, arguments);
        return process;
    }

    // The records as the history file holds them, read with the keyring's key.
    QJsonArray records() const
    {
        const QByteArray encrypted = readBytes(historyFolder() + QStringLiteral("/TranscriptHistory.enc"));
        const auto json = independent::openContainer(key(), encrypted);
        return QJsonDocument::fromJson(json.value_or(QByteArray())).array();
    }
    QJsonArray rawAudioAssets() const
    {
        const QByteArray encrypted = readBytes(historyFolder() + QStringLiteral("/AudioHistory.enc"));
        const auto json = independent::openContainer(key(), encrypted);
        return QJsonDocument::fromJson(json.value_or(QByteArray())).array();
    }
    independent::RawAudioFile rawAudio(const QString& fileName) const
    {
        return independent::readRawAudio(key(), readBytes(historyFolder() + QStringLiteral("/AudioHistory/") + fileName));
    }
    QByteArray key() const
    {
        LibsecretSecretStore keyring;
        return keyring.findPassword(Bundle::main().applicationIdentifier(), QString::fromLatin1(HistoryKeychain::account))
            .data.value_or(QByteArray());
    }

    QTemporaryDir root;
    QProcessEnvironment environment;
    bool isReady = false;
};

// The headless driver of one recording, and what it reported so far.
class Driver {
public:
    Driver(const RecordingWorld& world, const char* source)
        : m_process(world.start(QStringLiteral(QUILLVANE_LONGFORM_DRIVER), {QString::fromLatin1(source)}))
    {}

    bool waitFor(const QString& prefix, int milliseconds = 60000)
    {
        return QTest::qWaitFor([&] { return !lineStartingWith(prefix).isEmpty(); }, milliseconds);
    }
    QString lineStartingWith(const QString& prefix)
    {
        readLines();
        for (const QString& line : m_lines) {
            if (line.startsWith(prefix))
                return line;
        }
        return {};
    }
    int count(const QString& line)
    {
        readLines();
        return int(m_lines.count(line));
    }
    int chunkReports()
    {
        readLines();
        return int(std::count_if(m_lines.begin(), m_lines.end(),
                                 [](const QString& line) { return line.startsWith(QStringLiteral("chunk ")); }));
    }
    void send(const char* command) { m_process->write(QByteArray(command) + '\n'); }
    QProcess& process() { return *m_process; }
    QString transcript() { return m_lines.join(QLatin1Char('\n')); }

private:
    void readLines()
    {
        while (m_process->canReadLine())
            m_lines.append(QString::fromUtf8(m_process->readLine()).trimmed());
    }

    std::unique_ptr<QProcess> m_process;
    QStringList m_lines;
};

// QProcess::waitForFinished answers false for a process that has already ended.
bool hasEnded(QProcess& process, int milliseconds)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(milliseconds);
}

QString writeSpeech(const QString& path, const QString& text = speech)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {"-s", "150", "-w", path, text});
    espeak.waitForFinished(60000);
    return path;
}

// Plays into a sink of the test services' server, to its end.
bool play(const RecordingWorld& world, const QString& sink, const QString& file)
{
    auto player = world.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + sink, file});
    return hasEnded(*player, 120000) && player->exitCode() == 0;
}

QString sentences(int count)
{
    QStringList repeated;
    for (int index = 0; index < count; ++index)
        repeated.append(sentence);
    return repeated.join(QLatin1Char(' '));
}

class LongFormRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_TRUE(world.isReady);
        speechFile = writeSpeech(world.path("speech.wav"));
    }

    // Half a minute of speech, a pause, half a minute more: the record is completed with
    // the fixture sentence once per chunk, and its raw audio holds what was recognised.
    void recordWithAPause(const char* source, const QString& firstSink, const QString& secondSink)
    {
        Driver driver(world, source);
        ASSERT_TRUE(driver.waitFor(QStringLiteral("recording"))) << driver.transcript().toStdString();
        ASSERT_TRUE(play(world, firstSink, speechFile));
        driver.send("pause");
        ASSERT_TRUE(driver.waitFor(QStringLiteral("paused"))) << driver.transcript().toStdString();
        driver.send("resume");
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.count(QStringLiteral("recording")) == 2; }, 30000));
        ASSERT_TRUE(play(world, secondSink, speechFile));
        driver.send("finish");
        ASSERT_TRUE(driver.waitFor(QStringLiteral("ended"))) << driver.transcript().toStdString();
        EXPECT_EQ(driver.lineStartingWith(QStringLiteral("ended")).toStdString(),
                  (QStringLiteral("ended completed ") + localized("longform.status_completed")).toStdString());
        ASSERT_TRUE(hasEnded(driver.process(), 30000));
        EXPECT_EQ(driver.process().exitCode(), 0);

        const QJsonArray records = world.records();
        ASSERT_EQ(records.size(), 1);
        const QJsonObject record = records.first().toObject();
        const int chunks = driver.chunkReports();
        EXPECT_GE(chunks, 4); // 60 s and more, one pause
        EXPECT_EQ(record.value("status").toString(), "completed");
        EXPECT_EQ(record.value("text").toString().toStdString(), sentences(chunks).toStdString());
        const QJsonArray assets = world.rawAudioAssets();
        ASSERT_EQ(assets.size(), 1);
        const auto audio = world.rawAudio(assets.first().toObject().value("fileName").toString());
        EXPECT_TRUE(audio.hasTerminator);
        const qint64 samples = audio.pcm().size() / 2;
        EXPECT_GE(samples, 60 * 16000);
        EXPECT_EQ(record.value("durationSeconds").toInteger(), (samples + 8000) / 16000);
    }

    RecordingWorld world;
    QString speechFile;
};

} // namespace

TEST_F(LongFormRecordingTest, MicrophoneRecordingWithAPause)
{
    recordWithAPause("microphone", QStringLiteral("quillvane_mic_feed"), QStringLiteral("quillvane_mic_feed"));
}

TEST_F(LongFormRecordingTest, MicrophoneAndComputerAudioRecordingWithAPause)
{
    recordWithAPause("microphoneAndMacAudio", QStringLiteral("quillvane_speakers"),
                     QStringLiteral("quillvane_mic_feed"));
}

// Killed after its second chunk, a recording is found at the next start of the
// application as incomplete with both chunks' text, and its raw audio up to the last
// sealed block; a recording finished before is left as it was.
TEST_F(LongFormRecordingTest, KilledRecordingIsRecoveredAtTheNextStart)
{
    {
        Driver earlier(world, "microphone");
        ASSERT_TRUE(earlier.waitFor(QStringLiteral("recording")));
        ASSERT_TRUE(play(world, QStringLiteral("quillvane_mic_feed"),
                         writeSpeech(world.path("short.wav"), QStringLiteral("A short note before the meeting."))));
        earlier.send("finish");
        ASSERT_TRUE(earlier.waitFor(QStringLiteral("ended completed")));
        ASSERT_TRUE(hasEnded(earlier.process(), 30000));
    }
    const QJsonArray before = world.records();
    const QJsonArray assetsBefore = world.rawAudioAssets();
    ASSERT_EQ(before.size(), 1);
    ASSERT_EQ(assetsBefore.size(), 1);
    const QString earlierFile = assetsBefore.first().toObject().value("fileName").toString();
    const QByteArray earlierAudio = readBytes(world.historyFolder() + QStringLiteral("/AudioHistory/") + earlierFile);

    Driver driver(world, "microphone");
    ASSERT_TRUE(driver.waitFor(QStringLiteral("recording"))) << driver.transcript().toStdString();
    auto speaking = world.start(QStringLiteral("sh"),
                                {"-c", "paplay --device=quillvane_mic_feed \"$0\" && paplay --device=quillvane_mic_feed \"$0\"",
                                 speechFile});
    ASSERT_TRUE(driver.waitFor(QStringLiteral("chunk 40"), 120000)) << driver.transcript().toStdString();
    quillvane::testing::signalProcess(driver.process(), SIGKILL);
    ASSERT_TRUE(hasEnded(driver.process(), 10000));
    speaking->kill();
    speaking->waitForFinished(10000);

    const X11Windows windows;
    ASSERT_TRUE(windows.isConnected());
    auto application = world.start(QStringLiteral(QUILLVANE_BINARY), {});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !windows.viewableWindowsOfProcess(application->processId()).empty(); }, 30000));
    // The history opens beside the window, once the keyring has answered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !world.records().isEmpty() && !QJsonDocument(world.records()).toJson().contains("capturing"); }, 30000));
    quillvane::testing::signalProcess(*application, SIGTERM);
    ASSERT_TRUE(hasEnded(*application, 30000));

    const QJsonArray records = world.records();
    ASSERT_EQ(records.size(), 2);
    QJsonObject recovered;
    for (const QJsonValue& record : records) {
        if (record.toObject().value("id") == before.first().toObject().value("id"))
            EXPECT_EQ(record.toObject(), before.first().toObject());
        else
            recovered = record.toObject();
    }
    EXPECT_EQ(recovered.value("status").toString(), "incomplete");
    EXPECT_EQ(recovered.value("text").toString().toStdString(), sentences(2).toStdString());
    EXPECT_EQ(recovered.value("durationSeconds").toInteger(), 40);

    const QJsonArray assets = world.rawAudioAssets();
    ASSERT_EQ(assets.size(), 2);
    EXPECT_EQ(readBytes(world.historyFolder() + QStringLiteral("/AudioHistory/") + earlierFile), earlierAudio);
    for (const QJsonValue& asset : assets) {
        if (asset.toObject().value("fileName").toString() == earlierFile)
            continue;
        EXPECT_EQ(asset.toObject().value("id"), recovered.value("id"));
        const auto audio = world.rawAudio(asset.toObject().value("fileName").toString());
        EXPECT_TRUE(audio.hasTerminator);
        const qsizetype blocks = audio.pcm().size() / EncryptedRawAudioWriter::chunkByteCount;
        EXPECT_EQ(audio.pcm().size() % EncryptedRawAudioWriter::chunkByteCount, 0);
        EXPECT_GE(blocks, 4); // 40 s and more were recorded before the kill
    }
    EXPECT_EQ(QDir(world.historyFolder() + QStringLiteral("/AudioHistory")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}
