#include "longform/ScreenCaptureAudioInput.h"
#include "longform/StreamingMicrophoneInput.h"
#include "platform/linux/audio/PulseAudioCapture.h"
#include "platform/linux/audio/PulseAudioConnection.h"
#include "platform/linux/audio/PulseAudioLongFormRecording.h"
#include "platform/linux/audio/PulseAudioRecordPermission.h"
#include "tests/platform/linux/audio/PrivatePulseServer.h"
#include "tests/support/AwaitTask.h"

#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace quillvane;
using namespace quillvane::test;

namespace {

// What a recording's receiver was handed, from the audio thread.
class CollectingReceiver final : public RecordStreamReceiver {
public:
    struct Fragment {
        RecordSource source;
        std::size_t size;
        double presentationSeconds;
        float peak;
    };

    void audioReceived(RecordSource source, std::span<const float> samples, double presentationSeconds) override
    {
        float peak = 0;
        for (float sample : samples)
            peak = std::max(peak, std::abs(sample));
        const std::lock_guard lock(m_mutex);
        m_fragments.push_back({source, samples.size(), presentationSeconds, peak});
    }
    void recordingFailed(const RecordStreamError& error) override
    {
        const std::lock_guard lock(m_mutex);
        m_failure = error;
    }

    std::vector<Fragment> fragments() const
    {
        const std::lock_guard lock(m_mutex);
        return m_fragments;
    }
    std::optional<RecordStreamError> failure() const
    {
        const std::lock_guard lock(m_mutex);
        return m_failure;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Fragment> m_fragments;
    std::optional<RecordStreamError> m_failure;
};

// Reads a stream to its end while the test goes on.
class StreamReader {
public:
    explicit StreamReader(LongFormAudioStream stream) : m_stream(std::move(stream)), m_reading(read()) {}

    void waitForEnd() { awaitTask(std::move(m_reading)); }
    bool hasEnded() const { return m_hasEnded; }
    std::size_t sampleEvents() const { return m_sampleSizes.size(); }

    std::vector<std::size_t> m_sampleSizes;
    float m_peak = 0;
    int m_checkpoints = 0;
    std::optional<LongFormInputError> m_error;

private:
    QCoro::Task<> read()
    {
        for (;;) {
            LongFormAudioStream::NextItem next = m_stream.next();
            LongFormStreamItem item = co_await next;
            if (!item || !item.value()) {
                if (!item)
                    m_error = item.error();
                m_hasEnded = true;
                co_return;
            }
            if (item.value()->kind == LongFormAudioEvent::Kind::checkpoint) {
                ++m_checkpoints;
                continue;
            }
            m_sampleSizes.push_back(item.value()->samples.size());
            for (float sample : item.value()->samples)
                m_peak = std::max(m_peak, std::abs(sample));
        }
    }

    LongFormAudioStream m_stream;
    bool m_hasEnded = false;
    QCoro::Task<> m_reading;
};

class PulseAudioLongFormRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server->isRunning())
            GTEST_SKIP() << "pulseaudio could not be started";
    }

    std::unique_ptr<StreamReader> startInput(LongFormAudioInput& input)
    {
        auto started = awaitTask(input.start());
        EXPECT_TRUE(started) << started.error().localizedDescription().toStdString();
        if (!started)
            return nullptr;
        return std::make_unique<StreamReader>(std::move(started).value());
    }

    void playToEnd(const QString& sink, double seconds)
    {
        const QString file = writeTone(folder.path() + QStringLiteral("/tone.wav"), seconds);
        const auto player = server->play(sink, file);
        ASSERT_TRUE(player->waitForFinished(int(seconds * 1000) + 10000));
    }

    QTemporaryDir folder;
    std::unique_ptr<PrivatePulseServer> server = std::make_unique<PrivatePulseServer>();
    // The process's one connection, as push-to-talk shares it.
    std::shared_ptr<PulseAudioConnection> audioServer = std::make_shared<PulseAudioConnection>(QStringLiteral("tests"));
    PulseAudioLongFormRecordingFactory recordStreams{audioServer};
};

} // namespace

// The server hands over 100 ms fragments, and each source's timeline runs on from its
// anchor by the frames read, without gaps.
TEST_F(PulseAudioLongFormRecordingTest, FragmentsAreTenthsOfASecondOnAContinuousTimeline)
{
    CollectingReceiver receiver;
    PulseAudioLongFormRecording stream(audioServer);
    const auto opened = awaitTask(stream.open({RecordSource::systemAudio, RecordSource::microphone}, receiver));
    ASSERT_TRUE(opened) << opened.error().message.toStdString();
    ASSERT_TRUE(awaitTask(stream.start()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.fragments().size() >= 16; }, 10000));
    ASSERT_TRUE(awaitTask(stream.stop()));
    const std::size_t afterStop = receiver.fragments().size();
    QTest::qWait(300);
    EXPECT_EQ(receiver.fragments().size(), afterStop) << "audio after the stop";
    awaitTask(stream.close());

    std::optional<double> firstOf[2];
    for (RecordSource source : {RecordSource::systemAudio, RecordSource::microphone}) {
        std::optional<CollectingReceiver::Fragment> previous;
        for (const auto& fragment : receiver.fragments()) {
            if (fragment.source != source)
                continue;
            EXPECT_LE(fragment.size, 1600u * 2);
            if (previous) {
                EXPECT_NEAR(fragment.presentationSeconds, previous->presentationSeconds + previous->size / 16000.0, 1e-6);
            } else {
                firstOf[int(source)] = fragment.presentationSeconds;
            }
            previous = fragment;
        }
    }
    ASSERT_TRUE(firstOf[0] && firstOf[1]);
    EXPECT_LT(std::abs(*firstOf[0] - *firstOf[1]), 0.25) << "the sources would not mix";
    EXPECT_FALSE(receiver.failure());
}

TEST_F(PulseAudioLongFormRecordingTest, MicrophoneInputRecordsWhatIsSpokenIntoIt)
{
    StreamingMicrophoneInput input(recordStreams);
    auto reader = startInput(input);
    ASSERT_TRUE(reader);
    playToEnd(QStringLiteral("quillvane_mic_feed"), 1.0);
    ASSERT_TRUE(awaitTask(input.pause()));
    awaitTask(input.stop());
    reader->waitForEnd();

    EXPECT_FALSE(reader->m_error);
    EXPECT_EQ(reader->m_checkpoints, 1);
    ASSERT_GE(reader->sampleEvents(), 10u);
    EXPECT_TRUE(std::all_of(reader->m_sampleSizes.begin(), reader->m_sampleSizes.end() - 1,
                            [](std::size_t size) { return size == StreamingMicrophoneInput::eventSampleCount; }));
    EXPECT_GT(reader->m_peak, 0.4f);
}

TEST_F(PulseAudioLongFormRecordingTest, CombinedInputMixesTheSpeakersIntoTheMicrophone)
{
    ScreenCaptureAudioInput input(recordStreams);
    auto reader = startInput(input);
    ASSERT_TRUE(reader);
    playToEnd(QStringLiteral("quillvane_speakers"), 1.0);
    ASSERT_TRUE(awaitTask(input.pause()));
    ASSERT_TRUE(awaitTask(input.resume()));
    QTest::qWait(300);
    awaitTask(input.stop());
    reader->waitForEnd();

    EXPECT_FALSE(reader->m_error) << reader->m_error->localizedDescription().toStdString();
    EXPECT_EQ(reader->m_checkpoints, 1);
    // The silent microphone halves the computer's 0.5 tone.
    EXPECT_NEAR(reader->m_peak, 0.25f, 0.05f);
}

TEST_F(PulseAudioLongFormRecordingTest, RemovedMicrophoneInterruptsTheRecording)
{
    StreamingMicrophoneInput input(recordStreams);
    auto reader = startInput(input);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader->sampleEvents() >= 2; }, 10000));
    ASSERT_TRUE(server->pactl({"unload-module", "module-remap-source"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader->hasEnded(); }, 10000));
    EXPECT_EQ(reader->m_error, LongFormInputError(StreamingMicrophoneError::interrupted));
    awaitTask(input.stop());
}

TEST_F(PulseAudioLongFormRecordingTest, KilledServerEndsTheRecordingWithItsError)
{
    ScreenCaptureAudioInput input(recordStreams);
    auto reader = startInput(input);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader->sampleEvents() >= 2; }, 10000));
    server->kill();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reader->hasEnded(); }, 10000));
    ASSERT_TRUE(reader->m_error);
    EXPECT_TRUE(reader->m_error->isAudioServerError()) << reader->m_error->localizedDescription().toStdString();
    awaitTask(input.stop());
}

// Long-form recordings come and go on the connection push-to-talk records on: closing
// one leaves the connection, and the microphone stream on it, recording.
TEST_F(PulseAudioLongFormRecordingTest, RecordingsComeAndGoBesidePushToTalkOnTheSameConnection)
{
    std::vector<AudioCaptureError> captureFailures;
    PulseAudioCapture pushToTalk(audioServer, [&](const AudioCaptureError& error) { captureFailures.push_back(error); });
    ASSERT_TRUE(pushToTalk.start());
    for (int round = 0; round < 2; ++round) {
        StreamingMicrophoneInput input(recordStreams);
        auto reader = startInput(input);
        ASSERT_TRUE(reader);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reader->sampleEvents() >= 2; }, 10000));
        awaitTask(input.stop());
        reader->waitForEnd();
        EXPECT_FALSE(reader->m_error) << "round " << round;
    }
    const std::size_t recorded = pushToTalk.samples().size();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pushToTalk.samples().size() >= recorded + 8000; }, 10000))
        << "push-to-talk stopped recording";
    pushToTalk.stop();
    EXPECT_FALSE(pushToTalk.failure());
    EXPECT_TRUE(captureFailures.empty());
}

TEST(PulseAudioDevicesTest, StartsWithoutUsableDevicesSayWhatIsMissing)
{
    struct Case {
        const char* name;
        QStringList devices;
        LongFormInputError microphoneError;
        LongFormInputError combinedError;
    };
    const std::vector<Case> cases = {
        {"no devices at all", {}, StreamingMicrophoneError::couldNotPrepareInput, ScreenCaptureAudioError::noDisplay},
        {"only the speakers' monitor as default source",
         {"load-module module-null-sink sink_name=quillvane_speakers", "set-default-sink quillvane_speakers",
          "set-default-source quillvane_speakers.monitor"},
         StreamingMicrophoneError::couldNotPrepareInput, StreamingMicrophoneError::couldNotPrepareInput},
    };
    for (const Case& testCase : cases) {
        PrivatePulseServer server(testCase.devices);
        ASSERT_TRUE(server.isRunning()) << testCase.name;
        PulseAudioLongFormRecordingFactory recordStreams(std::make_shared<PulseAudioConnection>(QStringLiteral("tests")));
        StreamingMicrophoneInput microphone(recordStreams);
        const auto microphoneStarted = awaitTask(microphone.start());
        ASSERT_FALSE(microphoneStarted) << testCase.name;
        EXPECT_EQ(microphoneStarted.error(), testCase.microphoneError) << testCase.name;
        ScreenCaptureAudioInput combined(recordStreams);
        const auto combinedStarted = awaitTask(combined.start());
        ASSERT_FALSE(combinedStarted) << testCase.name;
        EXPECT_EQ(combinedStarted.error(), testCase.combinedError) << testCase.name;
    }
}

TEST(PulseAudioRecordPermissionTest, GrantedWithAServerAndUnavailableWithout)
{
    PulseAudioRecordPermission permission(std::make_shared<PulseAudioConnection>(QStringLiteral("tests")));
    {
        PrivatePulseServer server;
        ASSERT_TRUE(server.isRunning());
        EXPECT_EQ(awaitTask(permission.recordPermission()), RecordPermission::State::granted);
        EXPECT_TRUE(awaitTask(permission.requestRecordPermission()));
        server.kill();
        EXPECT_EQ(awaitTask(permission.recordPermission()), RecordPermission::State::unavailable);
    }
    // A server that hangs and then dies with the question on its way: the client library
    // cancels the question without an answer, and the permission must still be told.
    {
        PrivatePulseServer server;
        ASSERT_TRUE(server.isRunning());
        EXPECT_EQ(awaitTask(permission.recordPermission()), RecordPermission::State::granted);
        server.freeze();
        QTimer::singleShot(500, [&server] { server.kill(); });
        EXPECT_EQ(awaitTask(permission.recordPermission()), RecordPermission::State::unavailable);
    }
}
