#include "ui/PushToTalkViewModel.h"

#include "core/Localization.h"
#include "engine/service/TranscriptionModel.h"
#include "tests/dictation/ControllerFakes.h"
#include "tests/support/QStringPrinter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillvane;
using Section = PushToTalkViewModel::Section;
using HomePart = PushToTalkViewModel::HomePart;

TEST(PushToTalkViewModelTest, PanelShowsTheFirstSectionThatApplies)
{
    struct Case {
        const char* name;
        PushToTalkFacts facts;
        Section section;
    };
    const auto facts = [](auto change) {
        PushToTalkFacts f;
        change(f);
        return f;
    };
    const std::vector<Case> cases {
        {"nothing yet", {}, Section::Idle},
        {"finalizing wins over capturing", facts([](auto& f) { f.isFinalizing = f.isCapturing = true; }),
         Section::Finalizing},
        {"capturing", facts([](auto& f) { f.isCapturing = true; f.hasFinalText = true; }), Section::Capturing},
        {"no speech with audio to retry",
         facts([](auto& f) { f.heardNoSpeech = true; f.canRetryRecognition = true; }), Section::NoSpeechRetry},
        // A press refused meanwhile shows its own capsule; the kept audio is still the silent one.
        {"no speech, then a refused press",
         facts([](auto& f) {
             f.heardNoSpeech = f.canRetryRecognition = true;
             f.capsuleState = PTTCapsuleState::microphoneUnavailable;
         }),
         Section::NoSpeechRetry},
        {"no speech without audio", facts([](auto& f) { f.heardNoSpeech = true; }), Section::Idle},
        {"a final text", facts([](auto& f) { f.hasFinalText = true; }), Section::Result},
        {"audio to retry after a failure",
         facts([](auto& f) { f.capsuleState = PTTCapsuleState::recognitionFailure; f.canRetryRecognition = true; }),
         Section::Result},
        {"a capture failure", facts([](auto& f) { f.hasCaptureFailure = true; }), Section::Result},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PushToTalkViewModel::sectionFor(c.facts), c.section) << c.name;
}

TEST(PushToTalkViewModelTest, HomeShowsTheDictationWhileItNeedsTheUser)
{
    struct Case {
        const char* name;
        PushToTalkFacts facts;
        HomePart part;
    };
    const auto facts = [](auto change) {
        PushToTalkFacts f;
        change(f);
        return f;
    };
    const std::vector<Case> cases {
        {"nothing to resolve", {}, HomePart::Home},
        {"an inserted text alone", facts([](auto& f) { f.hasFinalText = true; }), HomePart::Home},
        {"saved wins over everything", facts([](auto& f) { f.wasSaved = f.hasRecoveryText = f.hasCaptureFailure = true; }),
         HomePart::SavedResult},
        {"a text kept for copying", facts([](auto& f) { f.hasRecoveryText = true; }), HomePart::PushToTalk},
        {"audio kept to retry", facts([](auto& f) { f.hasRetryAudio = true; }), HomePart::PushToTalk},
        {"a dictation being recorded", facts([](auto& f) { f.hasRetryAudio = f.isCapturing = true; }), HomePart::PushToTalk},
        {"a dictation being recognised", facts([](auto& f) { f.isFinalizing = true; }), HomePart::PushToTalk},
        {"a capture failure", facts([](auto& f) { f.hasCaptureFailure = true; }), HomePart::PushToTalk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PushToTalkViewModel::homePartFor(c.facts), c.part) << c.name;
}

TEST(PushToTalkViewModelTest, KeyCapNamesTheConfiguredKey)
{
    EXPECT_EQ(keyCapLabel(QStringLiteral("Control_R")), QStringLiteral("Right Ctrl"));
    EXPECT_EQ(keyCapLabel(QStringLiteral("ISO_Level3_Shift")), QStringLiteral("AltGr"));
    EXPECT_EQ(keyCapLabel(QStringLiteral("F13")), QStringLiteral("F13"));
}

namespace {

struct KeyLine {
    const char* name;
    bool turnsTheKeyOn;
    std::function<void(fakes::ControllerHarness&)> arrange;
    bool isReady;
    QString text;
};

} // namespace

// The key's line on the home card and in the settings: a key that is on but cannot
// dictate says why instead of claiming to listen.
TEST(PushToTalkViewModelTest, TheKeyLineSaysWhyAPressCannotDictate)
{
    using State = MicrophonePermission::State;
    const auto refused = [](const char* statusKey) {
        return localized("ptt.input_listening_refused").arg(localized(statusKey));
    };
    const std::vector<KeyLine> lines = {
        {"listening", true, [](auto&) {}, true, localized("ptt.input_listening")},
        {"off", false, [](auto&) {}, false, localized("ptt.input_disabled")},
        {"off with no model", false, [](auto& h) { h.model.setRecognizer(nullptr); }, false,
         localized("ptt.input_disabled")},
        {"no model", true, [](auto& h) { h.model.setRecognizer(nullptr); }, false, refused("ptt.status_model_missing")},
        {"no audio server", true, [](auto& h) { h.microphone.state = State::unavailable; }, false,
         refused("ptt.status_microphone_unavailable")},
        {"only monitors of outputs", true, [](auto& h) { h.inputs.set(QList<MicrophoneInput>()); }, false,
         refused("ptt.status_no_microphone")},
    };
    for (const KeyLine& line : lines) {
        SCOPED_TRACE(line.name);
        fakes::ControllerHarness h;
        h.defaults.remove(QString::fromLatin1(PTTController::fnInputEnabledKey));
        h.build();
        TranscriptionModel model {[] { return std::optional<QString>(); }};
        PushToTalkViewModel view(h.controller(), model, h.coordinator);
        if (line.turnsTheKeyOn) {
            h.controller().enableFnInput();
            ASSERT_TRUE(h.waitUntil([&] { return h.controller().isListeningForFn(); }));
        }
        line.arrange(h);
        EXPECT_EQ(view.isKeyReady(), line.isReady);
        EXPECT_EQ(view.keyStatusText(), line.text);
    }
}

// The microphone's line: ready only with an input to record, and saying so without one.
TEST(PushToTalkViewModelTest, TheMicrophoneLineNeedsAnInput)
{
    fakes::ControllerHarness h;
    h.build();
    TranscriptionModel model {[] { return std::optional<QString>(); }};
    PushToTalkViewModel view(h.controller(), model, h.coordinator);
    h.controller().refreshMicrophonePermission();
    EXPECT_TRUE(view.isMicrophoneReady());
    EXPECT_EQ(view.microphoneStatusText(), localized("home.microphone_ready"));

    QSignalSpy changed(&view, &PushToTalkViewModel::changed);
    h.inputs.set(QList<MicrophoneInput>());
    EXPECT_GE(changed.count(), 1);
    EXPECT_FALSE(view.isMicrophoneReady());
    EXPECT_EQ(view.microphoneStatusText(), localized("home.microphone_none"));
    EXPECT_EQ(h.controller().microphoneStatus(), localized("ptt.microphone_none"));

    h.inputs.set(QList<MicrophoneInput>{{QStringLiteral("usb_mic"), QStringLiteral("USB Microphone")}});
    EXPECT_TRUE(view.isMicrophoneReady());
}
