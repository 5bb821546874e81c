#include "longform/ScreenCaptureAudioInput.h"
#include "longform/StreamingMicrophoneInput.h"
#include "tests/longform/LongFormFakes.h"
#include "tests/support/AwaitTask.h"

#include <gtest/gtest.h>

using namespace quillvane;
using namespace quillvane::test;

namespace {

using Kind = LongFormAudioEvent::Kind;

struct Received {
    std::vector<LongFormAudioEvent> events;
    std::optional<LongFormInputError> error;

    std::vector<std::size_t> sizes() const
    {
        std::vector<std::size_t> sizes;
        for (const auto& event : events)
            sizes.push_back(event.kind == Kind::checkpoint ? 0 : event.samples.size());
        return sizes;
    }
};

// Everything the stream holds up to its end.
Received drain(const LongFormAudioStream& stream)
{
    Received received;
    for (;;) {
        LongFormStreamItem item = awaitTask([](const LongFormAudioStream& from) -> QCoro::Task<LongFormStreamItem> {
            LongFormAudioStream::NextItem next = from.next();
            co_return co_await next;
        }(stream));
        if (!item) {
            received.error = item.error();
            return received;
        }
        if (!item.value())
            return received;
        received.events.push_back(std::move(*item.value()));
    }
}

LongFormAudioStream started(LongFormAudioInput& input)
{
    auto result = awaitTask(input.start());
    EXPECT_TRUE(result);
    return std::move(result).value();
}

} // namespace

// Whatever sizes the server hands in, the microphone's events are 100 ms; what is left
// over comes out before the checkpoint of a pause and before the end.
TEST(StreamingMicrophoneInputTest, RepacksServerFragmentsIntoTenthsOfASecond)
{
    const std::vector<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> cases = {
        {{1600, 1600}, {1600, 1600, 0}},
        {{160, 160, 160, 160, 160, 160, 160, 160, 160, 160}, {1600, 0}},
        {{32000}, {1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600,
                   1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600, 0}},
        {{1000, 1000}, {1600, 400, 0}},
        {{1}, {1, 0}},
    };
    for (const auto& [fragments, expected] : cases) {
        FakeRecordStreamFactory server;
        StreamingMicrophoneInput input(server);
        LongFormAudioStream stream = started(input);
        EXPECT_EQ(server.made.back()->openedSources, std::vector<RecordSource>{RecordSource::microphone});
        for (std::size_t size : fragments)
            server.deliver(RecordSource::microphone, std::vector<float>(size, 0.5f));
        ASSERT_TRUE(awaitTask(input.pause()));
        awaitTask(input.stop());
        const Received received = drain(stream);
        EXPECT_EQ(received.sizes(), expected) << fragments.size() << " fragments of " << fragments.front();
        EXPECT_FALSE(received.error);
    }
}

TEST(StreamingMicrophoneInputTest, PauseResumeAndStopDriveTheServerStream)
{
    FakeRecordStreamFactory server;
    StreamingMicrophoneInput input(server);
    LongFormAudioStream stream = started(input);
    const auto script = server.made.back();
    EXPECT_TRUE(script->isRunning);

    ASSERT_TRUE(awaitTask(input.pause()));
    EXPECT_FALSE(script->isRunning);
    ASSERT_TRUE(awaitTask(input.resume()));
    EXPECT_TRUE(script->isRunning);
    server.deliver(RecordSource::microphone, tenthOfASecond());
    awaitTask(input.stop());
    EXPECT_TRUE(script->isClosed);
    awaitTask(input.stop()); // twice is harmless
    ASSERT_TRUE(awaitTask(input.pause())); // after the end: nothing delivered, no failure

    const Received received = drain(stream);
    EXPECT_EQ(received.sizes(), (std::vector<std::size_t>{0, 1600}));
    EXPECT_FALSE(received.error);
}

TEST(StreamingMicrophoneInputTest, StopBeforeStartDoesNothing)
{
    FakeRecordStreamFactory server;
    StreamingMicrophoneInput input(server);
    awaitTask(input.stop());
    EXPECT_TRUE(server.made.empty());
}

TEST(StreamingMicrophoneInputTest, StartFailuresStopTheInputAndSayWhy)
{
    const std::vector<std::pair<RecordStreamError, LongFormInputError>> cases = {
        {{RecordStreamFailure::noMicrophone, "monitor only"}, StreamingMicrophoneError::couldNotPrepareInput},
        {{RecordStreamFailure::interrupted, "moved"}, StreamingMicrophoneError::interrupted},
        {{RecordStreamFailure::serverUnavailable, "Connection refused"},
         LongFormInputError::audioServer("Connection refused")},
        {{RecordStreamFailure::refused, "Access denied"}, LongFormInputError::audioServer("Access denied")},
    };
    for (const auto& [serverError, expected] : cases) {
        for (bool failsToOpen : {true, false}) {
            FakeRecordStreamFactory server;
            (failsToOpen ? server.next->openResult : server.next->startResult) = serverError;
            StreamingMicrophoneInput input(server);
            auto result = awaitTask(input.start());
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), expected) << serverError.message.toStdString();
            EXPECT_TRUE(server.made.back()->isClosed);
        }
    }
}

TEST(StreamingMicrophoneInputTest, RunFailuresEndTheStreamAfterWhatWasWaitingAndDropLaterAudio)
{
    const std::vector<std::pair<RecordStreamError, LongFormInputError>> cases = {
        {{RecordStreamFailure::interrupted, "suspended"}, StreamingMicrophoneError::interrupted},
        {{RecordStreamFailure::noMicrophone, "removed"}, StreamingMicrophoneError::interrupted},
        {{RecordStreamFailure::failed, "Connection terminated"},
         LongFormInputError::audioServer("Connection terminated")},
    };
    for (const auto& [serverError, expected] : cases) {
        FakeRecordStreamFactory server;
        StreamingMicrophoneInput input(server);
        LongFormAudioStream stream = started(input);
        server.deliver(RecordSource::microphone, tenthOfASecond());
        server.fail(serverError);
        server.deliver(RecordSource::microphone, tenthOfASecond());
        awaitTask(input.stop());
        const Received received = drain(stream);
        EXPECT_EQ(received.sizes(), std::vector<std::size_t>{1600});
        EXPECT_EQ(received.error, expected);
    }
}

TEST(StreamingMicrophoneInputTest, FallsBehindAtTheNinetySeventhWaitingEvent)
{
    FakeRecordStreamFactory server;
    StreamingMicrophoneInput input(server);
    LongFormAudioStream stream = started(input);
    for (int event = 0; event < 100; ++event)
        server.deliver(RecordSource::microphone, tenthOfASecond());
    const Received received = drain(stream);
    EXPECT_EQ(received.events.size(), 96u);
    EXPECT_EQ(received.error, LongFormInputError(StreamingMicrophoneError::processingFellBehind));
    ASSERT_TRUE(awaitTask(input.pause())); // nothing to deliver to
}

TEST(StreamingMicrophoneInputTest, SecondStartEndsThePreviousStreamNormally)
{
    FakeRecordStreamFactory server;
    StreamingMicrophoneInput input(server);
    LongFormAudioStream first = started(input);
    server.deliver(RecordSource::microphone, std::vector<float>(800, 0.1f));
    LongFormAudioStream second = started(input);
    const Received received = drain(first);
    EXPECT_EQ(received.sizes(), std::vector<std::size_t>{800});
    EXPECT_FALSE(received.error);
    EXPECT_TRUE(server.made.front()->isClosed);
    awaitTask(input.stop());
}

namespace {

// Both sources of the combined input, each in 100 ms fragments on one timeline.
void deliverBoth(const FakeRecordStreamFactory& server, double seconds, double from = 10.0)
{
    for (int fragment = 0; fragment < int(seconds * 10 + 0.5); ++fragment) {
        const double at = from + fragment * 0.1;
        server.deliver(RecordSource::systemAudio, std::vector<float>(1600, 0.5f), at);
        server.deliver(RecordSource::microphone, std::vector<float>(1600, 0.25f), at);
    }
}

} // namespace

TEST(ScreenCaptureAudioInputTest, MixesBothSourcesAndDeliversEachMixerCallAsOneEvent)
{
    FakeRecordStreamFactory server;
    ScreenCaptureAudioInput input(server);
    LongFormAudioStream stream = started(input);
    EXPECT_EQ(server.made.back()->openedSources,
              (std::vector<RecordSource>{RecordSource::systemAudio, RecordSource::microphone}));
    deliverBoth(server, 0.3);
    awaitTask(input.stop());
    EXPECT_EQ(server.made.back()->stops, 1);
    EXPECT_TRUE(server.made.back()->isClosed);

    const Received received = drain(stream);
    EXPECT_EQ(received.sizes(), (std::vector<std::size_t>{1600, 1600, 1600}));
    EXPECT_FALSE(received.error);
    EXPECT_FLOAT_EQ(received.events.front().samples.front(), 0.375f);
}

TEST(ScreenCaptureAudioInputTest, FallsBehindWithItsOwnErrorWhenTheStreamIsFull)
{
    FakeRecordStreamFactory server;
    ScreenCaptureAudioInput input(server);
    LongFormAudioStream stream = started(input);
    deliverBoth(server, 12.0);
    const Received received = drain(stream);
    EXPECT_EQ(received.events.size(), LongFormAudioStream::capacity);
    EXPECT_EQ(received.error, LongFormInputError(ScreenCaptureAudioError::processingFellBehind));
    ASSERT_TRUE(awaitTask(input.pause())); // nothing to deliver to
}

TEST(ScreenCaptureAudioInputTest, StartFailuresSayWhyAndLeaveNothingRunning)
{
    const std::vector<std::pair<RecordStreamError, LongFormInputError>> cases = {
        {{RecordStreamFailure::refused, "Access denied"}, ScreenCaptureAudioError::permissionDenied},
        {{RecordStreamFailure::noOutput, "no sink"}, ScreenCaptureAudioError::noDisplay},
        {{RecordStreamFailure::noMicrophone, "no source"}, StreamingMicrophoneError::couldNotPrepareInput},
        {{RecordStreamFailure::serverUnavailable, "Connection refused"},
         LongFormInputError::audioServer("Connection refused")},
    };
    for (const auto& [serverError, expected] : cases) {
        FakeRecordStreamFactory server;
        server.next->openResult = serverError;
        ScreenCaptureAudioInput input(server);
        auto result = awaitTask(input.start());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), expected) << serverError.message.toStdString();
        EXPECT_TRUE(server.made.back()->isClosed);
        EXPECT_EQ(server.made.back()->starts, 0);
    }
}

TEST(ScreenCaptureAudioInputTest, BadBuffersAndDriftEndTheStream)
{
    struct Case {
        const char* name;
        std::function<void(const FakeRecordStreamFactory&)> deliver;
        LongFormInputError expected;
    };
    const std::vector<Case> cases = {
        {"empty buffer",
         [](const auto& server) { server.deliver(RecordSource::microphone, {}, 1.0); },
         ScreenCaptureAudioError::invalidAudioFormat},
        {"negative time",
         [](const auto& server) { server.deliver(RecordSource::microphone, tenthOfASecond(), -0.5); },
         ScreenCaptureAudioError::invalidTimestamp},
        {"time not finite",
         [](const auto& server) { server.deliver(RecordSource::systemAudio, tenthOfASecond(), std::nan("")); },
         ScreenCaptureAudioError::invalidTimestamp},
        {"microphone alone for 8.1 s",
         [](const auto& server) {
             for (int fragment = 0; fragment < 81; ++fragment)
                 server.deliver(RecordSource::microphone, tenthOfASecond(), 1.0 + fragment * 0.1);
         },
         ScreenCaptureAudioError::sourcesOutOfSync},
        {"sources start a second apart",
         [](const auto& server) {
             server.deliver(RecordSource::microphone, tenthOfASecond(), 1.0);
             server.deliver(RecordSource::systemAudio, tenthOfASecond(), 2.0);
         },
         ScreenCaptureAudioError::sourcesOutOfSync},
        {"server failure",
         [](const auto& server) { server.fail({RecordStreamFailure::failed, "Connection terminated"}); },
         LongFormInputError::audioServer("Connection terminated")},
        {"moved source",
         [](const auto& server) { server.fail({RecordStreamFailure::interrupted, "moved"}); },
         StreamingMicrophoneError::interrupted},
    };
    for (const Case& testCase : cases) {
        FakeRecordStreamFactory server;
        ScreenCaptureAudioInput input(server);
        LongFormAudioStream stream = started(input);
        testCase.deliver(server);
        const Received received = drain(stream);
        EXPECT_EQ(received.error, testCase.expected) << testCase.name;
        awaitTask(input.stop());
    }
}

// A pause ends the epoch: the mixed rest, then exactly one checkpoint; what arrives
// while paused is dropped; after the resume the new epoch is placed by its own times.
TEST(ScreenCaptureAudioInputTest, PauseFlushesTheMixerAndResumeStartsAFreshTimeline)
{
    FakeRecordStreamFactory server;
    ScreenCaptureAudioInput input(server);
    LongFormAudioStream stream = started(input);
    server.deliver(RecordSource::systemAudio, std::vector<float>(1600, 0.5f), 10.0);
    server.deliver(RecordSource::microphone, std::vector<float>(1600, 0.5f), 10.05); // 800 samples later
    ASSERT_TRUE(awaitTask(input.pause()));
    ASSERT_TRUE(awaitTask(input.pause())); // already paused: nothing more
    server.deliver(RecordSource::microphone, tenthOfASecond(), 11.0);
    ASSERT_TRUE(awaitTask(input.resume()));
    deliverBoth(server, 0.1, 500.0);
    awaitTask(input.stop());

    const Received received = drain(stream);
    EXPECT_EQ(received.sizes(), (std::vector<std::size_t>{1600, 800, 0, 1600}));
    EXPECT_FALSE(received.error);
}

TEST(ScreenCaptureAudioInputTest, StopWhilePausedEndsNormallyWithoutStoppingTheServerAgain)
{
    FakeRecordStreamFactory server;
    ScreenCaptureAudioInput input(server);
    LongFormAudioStream stream = started(input);
    deliverBoth(server, 0.1);
    ASSERT_TRUE(awaitTask(input.pause()));
    awaitTask(input.stop());
    awaitTask(input.stop());
    EXPECT_EQ(server.made.back()->stops, 1);
    const Received received = drain(stream);
    EXPECT_EQ(received.sizes(), (std::vector<std::size_t>{1600, 0}));
    EXPECT_FALSE(received.error);
}

TEST(ScreenCaptureAudioInputTest, FailedServerStopEndsTheStreamWithItsError)
{
    FakeRecordStreamFactory server;
    ScreenCaptureAudioInput input(server);
    LongFormAudioStream stream = started(input);
    deliverBoth(server, 0.1);
    server.made.back()->stopResult = RecordStreamError{RecordStreamFailure::failed, "Bad state"};
    awaitTask(input.stop());
    const Received received = drain(stream);
    EXPECT_EQ(received.sizes(), std::vector<std::size_t>{1600});
    EXPECT_EQ(received.error, LongFormInputError::audioServer("Bad state"));
}
