#include "core/MonotonicClock.h"
#include "platform/linux/audio/PulseAudioCapture.h"
#include "platform/linux/audio/PulseAudioConnection.h"
#include "platform/linux/audio/PulseAudioMicrophonePermission.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/AwaitTask.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace quillvane;
using namespace std::chrono_literals;

namespace {

constexpr double kToneFrequency = 440;
constexpr float kToneAmplitude = 0.5f;

// What the capture reported from the audio thread.
class Reports {
public:
    AudioCapture::FailureHandler handler()
    {
        return [this](const AudioCaptureError& error) {
            std::lock_guard lock(m_lock);
            m_errors.push_back(error);
        };
    }
    std::vector<AudioCaptureError> errors() const
    {
        std::lock_guard lock(m_lock);
        return m_errors;
    }

private:
    mutable std::mutex m_lock;
    std::vector<AudioCaptureError> m_errors;
};

// A PulseAudio server of the test's own, on a socket of its own: one that can be
// killed, or one without any source. It stays off the session bus, where the shared
// server holds the name a second one would want.
class PrivatePulseServer {
public:
    explicit PrivatePulseServer(const QString& modules)
    {
        QFile configuration(m_folder.filePath(QStringLiteral("server.pa")));
        configuration.open(QIODevice::WriteOnly);
        configuration.write(QStringLiteral("load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n%2\n")
                                .arg(socketPath(), modules)
                                .toUtf8());
        configuration.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_folder.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("PULSE_STATE_PATH"), m_folder.filePath(QStringLiteral("state")));
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("pulseaudio"),
                        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--use-pid-file=no"), QStringLiteral("-F"), configuration.fileName()});
        // The socket file appears before the server accepts on it: wait for an answer.
        m_answers = QTest::qWaitFor([this] { return QFile::exists(socketPath()) && answers(); }, 10000);
    }
    ~PrivatePulseServer() { kill(); }

    bool isRunning() const { return m_answers; }
    QByteArray serverString() const { return "unix:" + socketPath().toUtf8(); }
    bool pactl(const QStringList& arguments) const
    {
        QProcess tool;
        tool.start(QStringLiteral("pactl"), QStringList {QStringLiteral("--server=") + QString::fromUtf8(serverString())}
                                                + arguments);
        return tool.waitForFinished(5000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QString socketPath() const { return m_folder.filePath(QStringLiteral("native")); }
    bool answers() const { return pactl({QStringLiteral("info")}); }

    QTemporaryDir m_folder;
    QProcess m_process;
    bool m_answers = false;
};

class PulseAudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the PulseAudio server of tools/with-test-services.sh";
    }

    // A steady tone into the virtual microphone for as long as the test runs.
    void speakTone()
    {
        const std::string path = m_files.file("tone.wav");
        ASSERT_TRUE(quillvane::testing::writeAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
                                            quillvane::testing::toneOnFirstChannel(1, 48000, 20, kToneFrequency, kToneAmplitude)));
        m_player.start(QStringLiteral("paplay"),
                       {QStringLiteral("--device=quillvane_mic_feed"), QString::fromStdString(path)});
        ASSERT_TRUE(m_player.waitForStarted());
    }

    void TearDown() override
    {
        m_player.kill();
        m_player.waitForFinished();
    }

    // The recording from where the tone is first heard.
    static std::vector<float> toneSamples(const std::vector<float>& recorded)
    {
        const auto heard = std::find_if(recorded.begin(), recorded.end(),
                                        [](float sample) { return std::abs(sample) > kToneAmplitude / 2; });
        return {heard, recorded.end()};
    }

    static bool waitForSamples(const AudioCapture& capture, std::size_t count)
    {
        return QTest::qWaitFor([&] { return capture.samples().size() >= count; }, 10000);
    }

    static bool runTool(const QString& program, const QStringList& arguments)
    {
        QProcess tool;
        tool.start(program, arguments);
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    // As a mixer would, through the server's command-line socket.
    static bool killSourceOutput(quint32 index)
    {
        QLocalSocket cli;
        cli.connectToServer(qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/cli"));
        if (!cli.waitForConnected(5000))
            return false;
        cli.write(QByteArrayLiteral("kill-source-output ") + QByteArray::number(index) + '\n');
        return cli.waitForBytesWritten(5000);
    }

    // The push-to-talk microphone on a server of the test's own.
    std::unique_ptr<PulseAudioCapture> captureOn(const PrivatePulseServer& server,
                                                 std::function<QByteArray()> preferredMicrophone = {})
    {
        auto connection = std::make_shared<PulseAudioConnection>("Quillvane tests", server.serverString());
        return std::make_unique<PulseAudioCapture>(connection, m_reports.handler(), std::move(preferredMicrophone));
    }

    quillvane::testing::TemporaryFolder m_files;
    QProcess m_player;
    std::shared_ptr<PulseAudioConnection> m_connection = std::make_shared<PulseAudioConnection>("Quillvane tests");
    Reports m_reports;
};

// The default source arrives as 16 kHz mono floats, converted by the server; stop keeps
// what was spoken up to the call, still on its way then, and nothing after it.
TEST_F(PulseAudioCaptureTest, RecordsTheDefaultSourceUpToStop)
{
    speakTone();
    PulseAudioCapture capture(m_connection, m_reports.handler());
    capture.warmUp();
    ASSERT_TRUE(capture.start());
    // The player may take a moment to reach the server: half a second of the tone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return toneSamples(capture.samples()).size() >= 8000; }, 10000));
    ASSERT_TRUE(capture.firstSampleCapturedBy());

    const qint64 stopCalled = monotonicNanoseconds();
    capture.stop();
    const std::vector<float> recorded = capture.samples();
    const double recordedSeconds = double(recorded.size()) / 16000;
    const double spokenSeconds = double(stopCalled - *capture.firstSampleCapturedBy()) / 1e9;
    EXPECT_GE(recordedSeconds, spokenSeconds - 0.005) << "the audio before stop was cut short";

    QTest::qWait(300);
    EXPECT_EQ(capture.samples().size(), recorded.size()) << "audio landed after stop returned";
    EXPECT_NEAR(quillvane::testing::toneAmplitude(toneSamples(recorded), 16000, kToneFrequency, 0.05),
                kToneAmplitude, 0.05);
    EXPECT_FALSE(capture.failure());
    EXPECT_TRUE(m_reports.errors().empty());
}

// One capture serves every dictation: each starts empty, stop may come twice, stop
// keeps the samples and reset clears them.
TEST_F(PulseAudioCaptureTest, EachRecordingStartsEmpty)
{
    speakTone();
    PulseAudioCapture capture(m_connection, m_reports.handler());
    ASSERT_TRUE(capture.start());
    ASSERT_TRUE(waitForSamples(capture, 8000));
    capture.stop();
    capture.stop();
    const std::size_t first = capture.samples().size();
    EXPECT_GE(first, 8000u);

    capture.reset();
    EXPECT_TRUE(capture.samples().empty());

    ASSERT_TRUE(capture.start());
    ASSERT_TRUE(waitForSamples(capture, 1));
    EXPECT_LT(capture.samples().size(), first) << "the second recording holds the first one's audio";
    capture.stop();
    EXPECT_TRUE(m_reports.errors().empty());
}

// The stream stays on its microphone: a mixer cannot move it to the monitor of an
// output, and a microphone that goes away ends the recording with its audio intact
// instead of handing it to whatever source the server has left.
TEST_F(PulseAudioCaptureTest, AStreamStaysOnItsMicrophone)
{
    PrivatePulseServer server(QStringLiteral("load-module module-null-sink sink_name=speakers\n"
                                             "load-module module-sine-source source_name=microphone frequency=440\n"
                                             "set-default-source microphone"));
    ASSERT_TRUE(server.isRunning());
    const std::unique_ptr<PulseAudioCapture> microphone = captureOn(server);
    PulseAudioCapture& capture = *microphone;
    ASSERT_TRUE(capture.start());
    ASSERT_TRUE(waitForSamples(capture, 4000));
    ASSERT_TRUE(capture.streamIndex());
    EXPECT_FALSE(server.pactl({QStringLiteral("move-source-output"), QString::number(*capture.streamIndex()),
                               QStringLiteral("speakers.monitor")}));

    ASSERT_TRUE(server.pactl({QStringLiteral("unload-module"), QStringLiteral("module-sine-source")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_reports.errors().empty(); }, 10000));
    EXPECT_EQ(m_reports.errors().front().kind(), AudioCaptureError::Kind::inputLost);
    EXPECT_GE(capture.samples().size(), 4000u);
    capture.stop();
    const Result<void, AudioCaptureError> again = capture.start();
    ASSERT_FALSE(again) << "recorded the speakers' monitor";
    EXPECT_EQ(again.error().kind(), AudioCaptureError::Kind::couldNotPrepareInput);
}

// Without a microphone the server makes an output's monitor its default source: that
// is what the computer plays, never recorded as the microphone. Once a microphone is
// back, the next recording takes it.
TEST_F(PulseAudioCaptureTest, AnOutputsMonitorIsNeverTheMicrophone)
{
    PrivatePulseServer server(QStringLiteral("load-module module-null-sink sink_name=speakers\n"
                                             "set-default-source speakers.monitor"));
    ASSERT_TRUE(server.isRunning());
    const std::unique_ptr<PulseAudioCapture> microphone = captureOn(server);
    PulseAudioCapture& capture = *microphone;
    capture.warmUp();
    const Result<void, AudioCaptureError> started = capture.start();
    ASSERT_FALSE(started) << "recorded the speakers' monitor";
    EXPECT_EQ(started.error().kind(), AudioCaptureError::Kind::couldNotPrepareInput);

    ASSERT_TRUE(server.pactl({QStringLiteral("load-module"), QStringLiteral("module-sine-source"),
                              QStringLiteral("source_name=microphone")}));
    ASSERT_TRUE(capture.start());
    EXPECT_TRUE(waitForSamples(capture, 4000));
    capture.stop();
}

// The microphone chosen in the settings is recorded while it is there, whichever the
// server's default; once it is gone, the default input is.
TEST_F(PulseAudioCaptureTest, RecordsTheChosenMicrophoneWhileItIsThere)
{
    PrivatePulseServer server(QStringLiteral("load-module module-sine-source source_name=low frequency=440\n"
                                             "load-module module-sine-source source_name=high frequency=1200\n"
                                             "set-default-source low"));
    ASSERT_TRUE(server.isRunning());
    QByteArray chosen = "high";
    const std::unique_ptr<PulseAudioCapture> microphone = captureOn(server, [&] { return chosen; });
    PulseAudioCapture& capture = *microphone;
    const auto recordedFrequency = [&] {
        capture.reset();
        if (!capture.start() || !waitForSamples(capture, 8000))
            return 0.0;
        capture.stop();
        const std::vector<float> recorded = capture.samples();
        const double high = quillvane::testing::toneAmplitude(recorded, 16000, 1200, 0.05);
        const double low = quillvane::testing::toneAmplitude(recorded, 16000, 440, 0.05);
        return high > 4 * low ? 1200.0 : low > 4 * high ? 440.0 : -1.0;
    };
    EXPECT_EQ(recordedFrequency(), 1200.0);
    chosen = "unplugged";
    EXPECT_EQ(recordedFrequency(), 440.0);
    chosen.clear();
    EXPECT_EQ(recordedFrequency(), 440.0);
}

// A stream the server kills ends the recording with its audio intact; the next
// recording opens a new stream.
TEST_F(PulseAudioCaptureTest, KilledStreamEndsTheRecordingKeepingItsAudio)
{
    speakTone();
    PulseAudioCapture capture(m_connection, m_reports.handler());
    ASSERT_TRUE(capture.start());
    ASSERT_TRUE(waitForSamples(capture, 4000));
    ASSERT_TRUE(killSourceOutput(*capture.streamIndex()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_reports.errors().empty(); }, 10000));
    EXPECT_EQ(m_reports.errors().front().kind(), AudioCaptureError::Kind::inputLost);
    EXPECT_FALSE(m_reports.errors().front().detail().isEmpty());
    const std::size_t kept = capture.samples().size();
    EXPECT_GE(kept, 4000u);
    EXPECT_FALSE(capture.failure());
    capture.stop();
    EXPECT_EQ(capture.samples().size(), kept);

    ASSERT_TRUE(capture.start());
    EXPECT_TRUE(waitForSamples(capture, 4000));
    capture.stop();
    EXPECT_EQ(m_reports.errors().size(), 1u);
}

// The server going away: the recording ends with its audio, and the microphone reads
// as unavailable until a server answers again.
TEST_F(PulseAudioCaptureTest, ServerGoneEndsTheRecordingAndMakesTheMicrophoneUnavailable)
{
    PrivatePulseServer server(QStringLiteral("load-module module-sine-source rate=16000 frequency=440"));
    ASSERT_TRUE(server.isRunning());
    auto connection = std::make_shared<PulseAudioConnection>("Quillvane tests", server.serverString());
    PulseAudioMicrophonePermission permission(connection);
    EXPECT_EQ(permission.recordPermission(), MicrophonePermission::State::undetermined);
    EXPECT_TRUE(awaitTask(permission.requestRecordPermission()));
    EXPECT_EQ(permission.recordPermission(), MicrophonePermission::State::granted);

    PulseAudioCapture capture(connection, m_reports.handler());
    ASSERT_TRUE(capture.start());
    ASSERT_TRUE(waitForSamples(capture, 4000));
    server.kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_reports.errors().empty(); }, 10000));
    EXPECT_EQ(m_reports.errors().front().kind(), AudioCaptureError::Kind::inputLost);
    EXPECT_GE(capture.samples().size(), 4000u);
    EXPECT_EQ(permission.recordPermission(), MicrophonePermission::State::unavailable);

    EXPECT_FALSE(awaitTask(permission.requestRecordPermission()));
    const Result<void, AudioCaptureError> restarted = capture.start();
    ASSERT_FALSE(restarted);
    EXPECT_EQ(restarted.error().kind(), AudioCaptureError::Kind::engineStartFailed);
    EXPECT_FALSE(restarted.error().description().isEmpty());
}

// A server with nothing to record from refuses the stream: there is no input.
TEST_F(PulseAudioCaptureTest, NoSourceMeansNoInput)
{
    PrivatePulseServer server(QString {});
    ASSERT_TRUE(server.isRunning());
    auto connection = std::make_shared<PulseAudioConnection>("Quillvane tests", server.serverString());
    PulseAudioCapture capture(connection, m_reports.handler());
    const Result<void, AudioCaptureError> started = capture.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind(), AudioCaptureError::Kind::couldNotPrepareInput) << started.error().description().toStdString();
    capture.stop();
    EXPECT_TRUE(capture.samples().empty());
}

} // namespace
