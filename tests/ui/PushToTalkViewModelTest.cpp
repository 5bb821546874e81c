#include "ui/PushToTalkViewModel.h"

#include "tests/support/QStringPrinter.h"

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
         facts([](auto& f) { f.capsuleState = PTTCapsuleState::noSpeech; f.canRetryRecognition = true; }),
         Section::NoSpeechRetry},
        {"no speech without audio", facts([](auto& f) { f.capsuleState = PTTCapsuleState::noSpeech; }), Section::Idle},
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
