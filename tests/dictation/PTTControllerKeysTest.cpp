#include "core/Localization.h"
#include "tests/dictation/ControllerFakes.h"
#include "tests/support/QStringPrinter.h"

#include <gtest/gtest.h>

using namespace quillvane;
using namespace quillvane::fakes;

namespace {

class PTTControllerKeysTest : public ::testing::Test {
protected:
    void SetUp() override { m_harness.build(); }

    ControllerHarness& h() { return m_harness; }
    PTTController& c() { return m_harness.controller(); }

    ControllerHarness m_harness;
};

// Every edge acts at once, but only a change of the key's state, and never an edge
// older than the last one handled.
TEST_F(PTTControllerKeysTest, OnlyNewerEdgesThatChangeTheKeyAct)
{
    c().refreshFnInput();
    h().keys.press(100);
    ASSERT_TRUE(c().isCapturing());
    h().keys.press(110);
    h().keys.release(90);
    EXPECT_TRUE(c().isCapturing()) << "a stale key-up ended the recording";
    EXPECT_EQ(h().log.count(QStringLiteral("capture.start")), 1);
    h().capture().hear(speech(1.5));
    h().keys.release(120);
    EXPECT_TRUE(c().isFinalizing());
}

struct Shortcut {
    const char* name;
    std::function<void(ControllerHarness&)> arrange;
};

// Another key pressed while the key is held makes a shortcut of it (Right Ctrl+A):
// whatever the press began goes without a word, whether it recorded, was refused or
// still waited for the audio server. Nothing is kept or recognised, the microphone
// and the coordinator are free, no capsule shows and the status is as before.
TEST_F(PTTControllerKeysTest, AShortcutWithTheKeyIsNoDictation)
{
    const std::vector<Shortcut> shortcuts = {
        {"while recording", [](ControllerHarness&) {}},
        {"with no model", [](ControllerHarness& harness) { harness.model.setRecognizer(nullptr); }},
        {"with the microphone refused",
         [](ControllerHarness& harness) { harness.microphone.state = MicrophonePermission::State::denied; }},
        {"while the audio server is asked",
         [](ControllerHarness& harness) {
             harness.microphone.state = MicrophonePermission::State::undetermined;
             harness.microphone.holdsAnswer = true;
         }},
    };
    for (const Shortcut& shortcut : shortcuts) {
        SCOPED_TRACE(shortcut.name);
        ControllerHarness harness;
        harness.build();
        PTTController& controller = harness.controller();
        controller.refreshFnInput();
        shortcut.arrange(harness);
        const QString statusBefore = controller.status();
        harness.keys.press(1);
        harness.capture().hear(speech(1.5));
        harness.keys.pressAnother();
        harness.microphone.giveAnswer();
        harness.keys.release(2);
        harness.settle();

        EXPECT_TRUE(harness.waitUntil([&] { return !harness.coordinator.isBusy(); }));
        EXPECT_FALSE(controller.isCapturing());
        EXPECT_FALSE(controller.isFinalizing());
        EXPECT_FALSE(controller.isRecovering());
        EXPECT_FALSE(harness.capture().isRecording);
        EXPECT_FALSE(harness.capsule.isVisible);
        EXPECT_FALSE(controller.capsuleState());
        EXPECT_EQ(controller.status(), statusBefore);
        EXPECT_TRUE(controller.recordedAudioForRetry().empty());
        EXPECT_TRUE(controller.finalText().isEmpty());
        EXPECT_TRUE(harness.recognizer->calls.empty());
        EXPECT_TRUE(harness.insertion.insertedTexts.isEmpty());
        EXPECT_FALSE(controller.hasUnresolvedDictationWork());
    }
}

// A key pressed alone, or after the key came up, is nobody's business.
TEST_F(PTTControllerKeysTest, OtherKeysAloneChangeNothing)
{
    c().refreshFnInput();
    h().keys.pressAnother();
    h().keys.press(1);
    ASSERT_TRUE(c().isCapturing());
    h().capture().hear(speech(1.5));
    h().keys.release(2);
    h().keys.pressAnother();
    ASSERT_TRUE(h().waitUntil([&] { return !h().coordinator.isBusy(); }));
    EXPECT_EQ(h().insertion.insertedTexts, QStringList{QStringLiteral("hello there")});
}

// The key is watched only once the user turned it on; a refresh rebuilds a running
// listener, except during a dictation, where it only re-reads the permissions.
TEST_F(PTTControllerKeysTest, ListeningNeedsTheUsersChoiceAndSurvivesDictations)
{
    h().defaults.remove(QString::fromLatin1(PTTController::fnInputEnabledKey));
    c().refreshFnInput();
    EXPECT_FALSE(c().isListeningForFn());
    EXPECT_EQ(h().keys.starts, 0);
    EXPECT_EQ(c().inputStatus(), localized("ptt.input_disabled"));

    c().enableFnInput();
    ASSERT_TRUE(h().waitUntil([&] { return c().isListeningForFn(); }));
    EXPECT_EQ(h().defaults.boolValue(QString::fromLatin1(PTTController::fnInputEnabledKey)), true);
    EXPECT_EQ(c().inputStatus(), localized("ptt.input_listening"));
    EXPECT_EQ(c().status(), localized("ptt.status_ready"));
    EXPECT_EQ(h().keys.accessRequests, 0) << "asked for what was already granted";
    EXPECT_GE(h().capture().warmUps, 1) << "the microphone was not made ready while listening";

    h().keys.press(1);
    h().accessibility.trusted = false;
    const int starts = h().keys.starts;
    c().refreshFnInput();
    EXPECT_EQ(h().keys.starts, starts);
    EXPECT_FALSE(c().hasAccessibilityPermission());
    EXPECT_TRUE(c().isCapturing());
    c().cancel();
    ASSERT_TRUE(h().waitUntil([&] { return !h().coordinator.isBusy(); }));

    c().refreshFnInput();
    EXPECT_EQ(h().keys.starts, starts + 1);
    EXPECT_EQ(c().inputStatus(), localized("ptt.input_accessibility_required"));
    EXPECT_TRUE(c().needsAccessibilityPermission());
}

// Turning the key on asks once where the desktop can ask; refused, it says so and
// opens the help instead of failing silently.
TEST_F(PTTControllerKeysTest, TurningTheKeyOnAsksOnce)
{
    h().keys.access = false;
    h().keys.grantsAccess = false;
    c().refreshFnInput();
    EXPECT_EQ(c().inputStatus(), localized("ptt.input_monitoring_required"));
    EXPECT_EQ(c().status(), localized("ptt.status_input_monitoring_required"));
    EXPECT_TRUE(c().needsInputMonitoringPermission());
    EXPECT_EQ(h().keys.accessRequests, 0) << "a refresh asked the user";

    c().enableFnInput();
    ASSERT_TRUE(h().waitUntil([&] { return h().keys.accessRequests == 1; }));
    EXPECT_FALSE(c().isListeningForFn());
    EXPECT_EQ(h().privacySettings.opened, std::vector {PrivacySettings::Pane::inputMonitoring});
    EXPECT_EQ(c().status(), localized("ptt.status_fn_unavailable").arg(QStringLiteral("binding declined")));

    h().keys.grantsAccess = true;
    c().enableFnInput();
    ASSERT_TRUE(h().waitUntil([&] { return c().isListeningForFn(); }));
    EXPECT_EQ(h().keys.accessRequests, 2);
    EXPECT_TRUE(c().hasInputMonitoringPermission());
    c().refreshFnInput();
    EXPECT_EQ(h().keys.accessRequests, 2);
}

// A key that cannot be watched is never silent: the status names the reason.
TEST_F(PTTControllerKeysTest, UnavailableKeySaysWhy)
{
    h().keys.startFailure = QStringLiteral("no keyboard can be read");
    c().refreshFnInput();
    EXPECT_FALSE(c().isListeningForFn());
    EXPECT_EQ(c().inputStatus(), localized("ptt.input_monitor_unavailable"));
    EXPECT_EQ(c().status(), localized("ptt.status_fn_unavailable").arg(h().keys.startFailure));
}

// A key source lost while the key is held ends the recording as its key-up would, and
// the recording is recognised.
TEST_F(PTTControllerKeysTest, SourceLostWhileHeldEndsTheRecording)
{
    c().refreshFnInput();
    h().keys.press(1);
    h().capture().hear(speech(1.5));
    const QString reason = QStringLiteral("the X server went away");
    h().keys.lose(reason);
    EXPECT_FALSE(c().isCapturing());
    EXPECT_FALSE(c().isListeningForFn());
    EXPECT_EQ(c().inputStatus(), localized("ptt.input_monitor_unavailable"));
    EXPECT_EQ(c().status(), localized("ptt.status_recording_ended").arg(reason));
    ASSERT_TRUE(h().waitUntil([&] { return !h().coordinator.isBusy(); }));
    EXPECT_EQ(c().finalText(), QStringLiteral("hello there"));
}

// The microphone's state is re-read on activation; a capsule that blamed it goes once
// it is available again.
TEST_F(PTTControllerKeysTest, MicrophoneRefreshClearsItsCapsule)
{
    c().refreshFnInput();
    h().microphone.state = MicrophonePermission::State::denied;
    h().keys.press(1);
    EXPECT_EQ(c().capsuleState(), PTTCapsuleState::microphoneUnavailable);
    EXPECT_TRUE(c().microphoneAccessDenied());
    h().keys.release(2);

    h().microphone.state = MicrophonePermission::State::granted;
    c().refreshMicrophonePermission();
    EXPECT_FALSE(c().capsuleState());
    EXPECT_TRUE(c().hasMicrophonePermission());
    EXPECT_EQ(c().microphoneStatus(), localized("ptt.microphone_granted"));
    EXPECT_EQ(c().status(), localized("ptt.status_ready"));
}

// A second launch asks for the window before the window code has installed its
// action: it opens as soon as the action is there.
TEST_F(PTTControllerKeysTest, ActivationBeforeTheWindowActionsIsServedLater)
{
    int opened = 0;
    c().openFromStatusMenu();
    EXPECT_TRUE(c().hasPendingWindowActivation());
    c().setWindowActions([&] { ++opened; }, {});
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(c().hasPendingWindowActivation());
    c().openFromStatusMenu();
    EXPECT_EQ(opened, 2);
}

// Quitting cancels a recording, stops watching the key and hides the capsule.
TEST_F(PTTControllerKeysTest, TearDownEndsEverything)
{
    c().refreshFnInput();
    h().keys.press(1);
    ASSERT_TRUE(h().capsule.isVisible);
    c().tearDown();
    EXPECT_FALSE(c().isCapturing());
    EXPECT_FALSE(c().isListeningForFn());
    EXPECT_EQ(h().keys.state(), PushToTalkKeySource::State::stopped);
    EXPECT_FALSE(h().capsule.isVisible);
    EXPECT_EQ(h().usage.ended.back().second, PushToTalkUsageOutcome::canceled);
}

} // namespace

// Enable on the permissions screen switches the bus on where it can, and opens the
// help where it cannot.
TEST_F(PTTControllerKeysTest, EnablingAccessibilitySwitchesTheBusOnOrOpensTheHelp)
{
    h().accessibility.trusted = false;
    c().refreshFnInput();
    ASSERT_FALSE(c().hasAccessibilityPermission());

    h().accessibility.grantsTrust = false;
    c().enableAccessibility();
    EXPECT_FALSE(c().hasAccessibilityPermission());
    ASSERT_EQ(h().privacySettings.opened.size(), 1u);
    EXPECT_EQ(h().privacySettings.opened.front(), PrivacySettings::Pane::accessibility);

    h().accessibility.grantsTrust = true;
    c().enableAccessibility();
    EXPECT_TRUE(c().hasAccessibilityPermission());
    EXPECT_EQ(h().privacySettings.opened.size(), 1u);
    EXPECT_EQ(c().inputStatus(), localized("ptt.input_listening"));
}

// A refresh while nothing changed leaves the running listener alone; a permission
// that changed rebuilds it.
TEST_F(PTTControllerKeysTest, PermissionRefreshRebuildsTheListenerOnlyOnAChange)
{
    c().refreshFnInput();
    ASSERT_TRUE(c().isListeningForFn());
    const int starts = h().keys.starts;
    c().refreshPermissions();
    c().refreshPermissions();
    EXPECT_EQ(h().keys.starts, starts);

    h().accessibility.trusted = false;
    c().refreshPermissions();
    EXPECT_FALSE(c().hasAccessibilityPermission());
    EXPECT_EQ(h().keys.starts, starts + 1);
}
