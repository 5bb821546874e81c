// Push-to-talk in the built application with what a user meets: the key through the X
// server, speech through the audio server's microphone, the text into another
// application's field, and the window read and pressed over the accessibility bus.
#include "core/Localization.h"
#include "tests/e2e/DictatingApplication.h"
#include "tests/platform/linux/accessibility/TextTargetProcess.h"
#include "tests/platform/linux/audio/PrivatePulseServer.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/X11Clipboard.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
using namespace quillvane::testing;

namespace {

const QString kSentence = DictatingApplication::sentence();

class PushToTalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_NO_FATAL_FAILURE(m_application.start());
    }

    static bool waitFor(const std::function<bool()>& condition) { return waitPatiently(condition); }
    // A GTK entry of another application, empty and focused.
    static void focusAnEmptyEntry(TextTargetProcess& target)
    {
        ASSERT_TRUE(target.isRunning());
        ASSERT_EQ(target.set(QStringLiteral("entry"), QString()).text, QString());
        target.focus(QStringLiteral("entry"));
    }
    // The entry's text as the accessibility bus reads it.
    QString entryOnTheBus(const TextTargetProcess& target) const
    {
        const auto gtk = m_driver.application(target.processID());
        const auto entry = gtk ? m_driver.findShowing(*gtk, QStringLiteral("text")) : std::nullopt;
        return entry ? m_driver.text(*entry) : QStringLiteral("(no entry on the bus)");
    }
    bool shows(const char* key) const { return m_application.shows(key); }
    std::string screen() const { return m_application.screen(); }
    std::optional<QString> textLabelled(const char* key) const { return m_application.textLabelled(key); }
    bool pressButton(const char* key) const { return m_application.pressButton(key); }
    void dictateTheSentence() { ASSERT_NO_FATAL_FAILURE(m_application.dictateTheSentence()); }

    DictatingApplication m_application;
    const AccessibilityDriver& m_driver = m_application.driver();
};

// Another application's entry had the focus when the key went down: the sentence lands
// in it, as that application and the accessibility bus both read it back, and the
// clipboard keeps what the user had put there.
TEST_F(PushToTalkTest, TheSentenceLandsInTheFocusedEntryOfAnotherApplication)
{
    ASSERT_TRUE(giveClipboardToAnotherClient(QStringLiteral("the user's own clipboard")));
    TextTargetProcess target(TextTargetProcess::Toolkit::gtk);
    ASSERT_NO_FATAL_FAILURE(focusAnEmptyEntry(target));

    dictateTheSentence();

    // The home screen goes back to its cards once the text is in: the entry tells.
    EXPECT_TRUE(waitFor([&] { return target.get(QStringLiteral("entry")).text == kSentence; })) << screen();
    EXPECT_FALSE(shows("ptt.status_recording")) << screen();
    EXPECT_EQ(entryOnTheBus(target), kSentence);
    EXPECT_EQ(clipboardAsOthersSeeIt(), QStringLiteral("the user's own clipboard"));
}

// With no text field focused anywhere (the window itself has the focus) the sentence is
// kept in the window, and Copy puts it on the clipboard. The next dictation starts at
// once, so the microphone was given back, and with only silence heard it ends with no
// speech: the fixture model would make its sentence up from silence too.
TEST_F(PushToTalkTest, WithNoFieldFocusedTheTextIsKeptForCopying)
{
    dictateTheSentence();

    EXPECT_TRUE(waitFor([&] { return textLabelled("ptt.final_accessibility_label") == kSentence; }))
        << textLabelled("ptt.final_accessibility_label").value_or(QStringLiteral("(no final text)")).toStdString();
    ASSERT_TRUE(waitFor([&] { return shows("ptt.status_target_unavailable"); }));
    ASSERT_TRUE(pressButton("ptt.copy"));
    EXPECT_TRUE(waitFor([&] { return shows("ptt.copy_succeeded"); })) << screen();
    EXPECT_EQ(clipboardAsOthersSeeIt(), kSentence);

    ASSERT_TRUE(DictatingApplication::holdTheKey());
    ASSERT_TRUE(waitFor([&] { return shows("ptt.status_recording"); }))
        << "the second dictation did not start: " << screen();
    QTest::qWait(2500);
    ASSERT_TRUE(DictatingApplication::releaseTheKey());
    EXPECT_TRUE(waitFor([&] { return shows("ptt.status_no_speech"); })) << screen();
    EXPECT_TRUE(m_application.isRunning());
}

// A second dictation into the same field joins the first with a space, and the field
// holds both sentences as the application and the bus read them.
TEST_F(PushToTalkTest, TwoDictationsIntoOneFieldAreSeparatedByASpace)
{
    TextTargetProcess target(TextTargetProcess::Toolkit::gtk);
    ASSERT_NO_FATAL_FAILURE(focusAnEmptyEntry(target));

    dictateTheSentence();
    ASSERT_TRUE(waitFor([&] { return target.get(QStringLiteral("entry")).text == kSentence; })) << screen();
    ASSERT_TRUE(waitFor([&] { return !shows("ptt.status_finalizing"); })) << screen();
    dictateTheSentence();

    const QString both = kSentence + QLatin1Char(' ') + kSentence;
    EXPECT_TRUE(waitFor([&] { return target.get(QStringLiteral("entry")).text == both; }))
        << target.get(QStringLiteral("entry")).text.toStdString();
    EXPECT_EQ(entryOnTheBus(target), both);
}

// The key pressed as part of a shortcut (Right Ctrl+A) is no dictation: the recording it
// began goes without a word, nothing is kept, the entry gets its shortcut, and the next
// dictation records at once.
TEST_F(PushToTalkTest, AShortcutWithTheKeyIsNoDictation)
{
    TextTargetProcess target(TextTargetProcess::Toolkit::gtk);
    ASSERT_TRUE(target.isRunning());
    target.set(QStringLiteral("entry"), QStringLiteral("typed before"));
    target.focus(QStringLiteral("entry"));

    ASSERT_TRUE(DictatingApplication::holdTheKey());
    ASSERT_TRUE(waitFor([&] { return DictatingApplication::capsuleShows("ptt.capsule_recording"); }))
        << "the key did not start recording";
    ASSERT_TRUE(DictatingApplication::xdotool({QStringLiteral("key"), QStringLiteral("a")}));
    ASSERT_TRUE(DictatingApplication::releaseTheKey());
    ASSERT_TRUE(waitFor([&] { return !DictatingApplication::capsuleShows("ptt.capsule_recording"); }));
    EXPECT_TRUE(waitFor([&] { return shows("ptt.input_listening"); })) << screen();
    for (const char* result : {"ptt.capsule_finalizing", "ptt.capsule_no_speech", "ptt.capsule_no_audio"})
        EXPECT_FALSE(DictatingApplication::capsuleShows(result)) << result;
    EXPECT_FALSE(shows("ptt.status_no_speech")) << screen();
    EXPECT_FALSE(shows("ptt.previous_transcripts_title")) << screen();
    // Ctrl+A selected the entry's text: the shortcut reached it.
    EXPECT_TRUE(waitFor([&] {
        const TargetField entry = target.get(QStringLiteral("entry"));
        return entry.selectionStart == 0 && entry.selectionEnd == entry.text.size();
    }));

    target.set(QStringLiteral("entry"), QString());
    dictateTheSentence();
    EXPECT_TRUE(waitFor([&] { return target.get(QStringLiteral("entry")).text == kSentence; })) << screen();
}

// The test services' microphone, loaded again after a test took it away.
bool restoreTheVirtualMicrophone(const test::PrivatePulseServer& server)
{
    return server.pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                         QStringLiteral("source_name=quillvane_microphone"),
                         QStringLiteral("master=quillvane_mic_feed.monitor")})
           && server.pactl({QStringLiteral("set-default-source"), QStringLiteral("quillvane_microphone")});
}

// A press with no model, or with a damaged model file, shows the capsule with the reason
// over the application the user is typing in; the home screen says why too, instead of
// claiming to listen.
class RefusedPressTest : public ::testing::TestWithParam<DictatingApplication::Profile::Model> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
    }

    DictatingApplication m_application;
};

TEST_P(RefusedPressTest, TheCapsuleSaysWhyWhereTheUserIs)
{
    ASSERT_NO_FATAL_FAILURE(m_application.start({GetParam(), true}));
    EXPECT_FALSE(m_application.shows("ptt.input_listening")) << m_application.screen();
    TextTargetProcess target(TextTargetProcess::Toolkit::gtk);
    ASSERT_TRUE(target.isRunning());
    target.focus(QStringLiteral("entry"));

    ASSERT_TRUE(DictatingApplication::holdTheKey());
    EXPECT_TRUE(waitPatiently([] { return DictatingApplication::capsuleShows("ptt.capsule_model_unavailable"); }))
        << "no capsule over the entry";
    ASSERT_TRUE(DictatingApplication::releaseTheKey());
    EXPECT_TRUE(m_application.showsText(
        localized("ptt.input_listening_refused").arg(localized("ptt.status_model_missing"))))
        << m_application.screen();
    EXPECT_FALSE(m_application.shows("ptt.status_resolve_recovery"));
    // The capsule goes by itself.
    EXPECT_TRUE(waitPatiently([] { return !DictatingApplication::capsuleShows("ptt.capsule_model_unavailable"); }));
}

INSTANTIATE_TEST_SUITE_P(Models, RefusedPressTest,
                         ::testing::Values(DictatingApplication::Profile::Model::none,
                                           DictatingApplication::Profile::Model::damaged),
                         [](const auto& info) {
                             return std::string(info.param == DictatingApplication::Profile::Model::none ? "NoModel"
                                                                                                         : "DamagedModel");
                         });

// The application on an audio server of the test's own, set up as the test services set
// up theirs (or with the devices given), which the test stops, starts again and takes
// microphones from; a GTK entry of another application has the focus.
class OwnAudioServerTest : public ::testing::Test {
protected:
    explicit OwnAudioServerTest(const QStringList& devices = test::PrivatePulseServer::standardDevices(),
                                const QStringList& feeds = {QStringLiteral("quillvane_mic_feed")})
        : m_server(devices)
        , m_feeds(feeds)
    {
    }

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
        ASSERT_TRUE(m_server.isRunning());
        for (const QString& feed : m_feeds)
            m_server.paceTheMicrophone(feed);
        ASSERT_NO_FATAL_FAILURE(m_application.start());
        ASSERT_NO_FATAL_FAILURE(focusTheEmptyEntry());
    }

    void focusTheEmptyEntry()
    {
        ASSERT_TRUE(m_target.isRunning());
        m_target.set(QStringLiteral("entry"), QString());
        m_target.focus(QStringLiteral("entry"));
    }
    std::string screen() const { return m_application.screen(); }
    QString entryText() { return m_target.get(QStringLiteral("entry")).text; }

    test::PrivatePulseServer m_server;
    const QStringList m_feeds;
    DictatingApplication m_application;
    TextTargetProcess m_target {TextTargetProcess::Toolkit::gtk};
};

class AudioServerTest : public OwnAudioServerTest {
protected:
    // The key held for a moment of silence.
    void dictateSilence()
    {
        ASSERT_TRUE(DictatingApplication::holdTheKey());
        ASSERT_TRUE(waitPatiently([&] { return m_application.shows("ptt.status_recording"); })) << screen();
        QTest::qWait(2500);
        ASSERT_TRUE(DictatingApplication::releaseTheKey());
    }
};

// The sound server going away and coming back, after a dictation heard only silence: a
// press while it is gone shows why over the entry, and the first press once it is back
// dictates; nothing asks to retry or discard an attempt that recorded nothing.
TEST_F(AudioServerTest, AfterTheSoundServerCameBackTheKeyDictates)
{
    ASSERT_NO_FATAL_FAILURE(dictateSilence());
    ASSERT_TRUE(waitPatiently([&] { return m_application.shows("ptt.status_no_speech"); })) << screen();

    m_server.kill();
    ASSERT_TRUE(DictatingApplication::holdTheKey());
    EXPECT_TRUE(waitPatiently([] { return DictatingApplication::capsuleShows("ptt.capsule_microphone_unavailable"); }))
        << "no capsule over the entry: " << screen();
    ASSERT_TRUE(DictatingApplication::releaseTheKey());
    ASSERT_TRUE(waitPatiently([&] { return m_application.shows("ptt.status_microphone_unavailable"); })) << screen();

    ASSERT_TRUE(m_server.restart());
    ASSERT_NO_FATAL_FAILURE(m_application.dictateTheSentence());
    EXPECT_TRUE(waitPatiently([&] { return entryText() == DictatingApplication::sentence(); }))
        << entryText().toStdString() << " / " << screen();
    EXPECT_FALSE(m_application.shows("ptt.status_resolve_recovery"));
}

// With the microphone's source removed the server falls back to the speakers' monitor:
// that is never recorded. The home screen and the capsule say there is no microphone,
// and once it is back the key dictates again.
TEST_F(AudioServerTest, WithoutAMicrophoneNothingIsRecordedAndTheScreensSaySo)
{
    ASSERT_TRUE(waitPatiently([&] { return m_application.shows("home.microphone_ready"); })) << screen();
    ASSERT_TRUE(m_server.pactl({QStringLiteral("unload-module"), QStringLiteral("module-remap-source")}));
    EXPECT_TRUE(waitPatiently([&] { return m_application.shows("home.microphone_none"); })) << screen();
    EXPECT_FALSE(m_application.shows("home.microphone_ready"));
    EXPECT_TRUE(m_application.showsText(
        localized("ptt.input_listening_refused").arg(localized("ptt.status_no_microphone"))))
        << screen();

    ASSERT_TRUE(DictatingApplication::holdTheKey());
    EXPECT_TRUE(waitPatiently([] { return DictatingApplication::capsuleShows("ptt.capsule_no_microphone"); }))
        << "no capsule over the entry: " << screen();
    ASSERT_TRUE(DictatingApplication::releaseTheKey());
    EXPECT_FALSE(DictatingApplication::capsuleShows("ptt.capsule_recording"));
    EXPECT_FALSE(m_application.shows("ptt.status_no_speech"));
    EXPECT_TRUE(m_application.shows("home.microphone_none")) << screen();

    ASSERT_TRUE(restoreTheVirtualMicrophone(m_server));
    ASSERT_TRUE(waitPatiently([&] { return m_application.shows("home.microphone_ready"); })) << screen();
    ASSERT_NO_FATAL_FAILURE(m_application.dictateTheSentence());
    EXPECT_TRUE(waitPatiently([&] { return entryText() == DictatingApplication::sentence(); })) << screen();
}

// A new user's first run: the key's row is on only while the key is listened to, and its
// Enable turns it on; the home screen and the settings then say the same as the row.
TEST(FirstRunTest, TheKeyIsOneStateEverywhere)
{
    if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
        GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
    DictatingApplication application;
    ASSERT_NO_FATAL_FAILURE(application.start({DictatingApplication::Profile::Model::fixture, false}));
    const QString keyTitle = localized("settings.input_monitoring_title");
    const QString enableTheKey = localized("onboarding.permissions_enable") + QLatin1Char(' ') + keyTitle;
    const QString theKeyIsOn = keyTitle + QStringLiteral(": ") + localized("onboarding.key_on");
    ASSERT_TRUE(waitPatiently([&] { return application.showsText(enableTheKey); })) << application.screen();
    EXPECT_FALSE(application.showsText(theKeyIsOn));
    EXPECT_FALSE(application.showsText(keyTitle + QStringLiteral(": ") + localized("settings.permission_allowed")));

    ASSERT_TRUE(application.press(QStringLiteral("push button"), enableTheKey));
    ASSERT_TRUE(waitPatiently([&] { return application.showsText(theKeyIsOn); })) << application.screen();
    ASSERT_TRUE(application.press(QStringLiteral("push button"), localized("longform.continue")));
    EXPECT_TRUE(waitPatiently([&] { return application.shows("home.start_dictation"); })) << application.screen();
    EXPECT_TRUE(application.shows("ptt.input_listening")) << application.screen();
    EXPECT_FALSE(application.shows("ptt.enable_fn"));

    ASSERT_TRUE(application.press(QStringLiteral("push button"), localized("shell.settings")));
    ASSERT_TRUE(waitPatiently([&] { return application.shows("settings.dictation_section"); })) << application.screen();
    EXPECT_TRUE(application.shows("ptt.input_listening")) << application.screen();
    EXPECT_FALSE(application.shows("ptt.enable_fn"));
    ASSERT_TRUE(DictatingApplication::holdTheKey());
    EXPECT_TRUE(waitPatiently([] { return DictatingApplication::capsuleShows("ptt.capsule_recording"); }));
    ASSERT_TRUE(DictatingApplication::releaseTheKey());
}

// The settings' dictation rows: the key and the microphone are chosen there, by keyboard
// or a screen reader, and take effect at once. A headset is there besides the test
// services' microphone.
class DictationSettingsTest : public OwnAudioServerTest {
protected:
    DictationSettingsTest()
        : OwnAudioServerTest(test::PrivatePulseServer::standardDevices()
                                 << QStringLiteral("load-module module-null-sink sink_name=headset_feed")
                                 << QStringLiteral("load-module module-remap-source source_name=headset "
                                                   "master=headset_feed.monitor source_properties=device.description=Headset"),
                             {QStringLiteral("quillvane_mic_feed"), QStringLiteral("headset_feed")})
    {
    }

    void SetUp() override
    {
        OwnAudioServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_application.press(QStringLiteral("push button"), localized("shell.settings")));
        ASSERT_TRUE(waitPatiently([&] { return m_application.shows("settings.dictation_section"); })) << screen();
        m_target.focus(QStringLiteral("entry"));
    }

    // Opens a row's menu and presses one of its items, as a screen reader does.
    bool choose(const char* rowKey, const QString& item)
    {
        const QString row = localized(rowKey);
        const bool opened = m_application.press(QStringLiteral("push button"), row)
                            || m_application.press(QStringLiteral("menu"), row);
        return opened && waitPatiently([&] { return m_application.press(QStringLiteral("menu item"), item); });
    }
    // The key held while the sentence is spoken into a microphone, then let go.
    void dictateWith(const QString& key, const QString& feed)
    {
        ASSERT_TRUE(DictatingApplication::xdotool({QStringLiteral("keydown"), key}));
        ASSERT_TRUE(waitPatiently([] { return DictatingApplication::capsuleShows("ptt.capsule_recording"); }))
            << key.toStdString() << " did not start a dictation";
        m_application.speakTheSentence(feed);
        ASSERT_TRUE(DictatingApplication::xdotool({QStringLiteral("keyup"), key}));
    }
};

// F9 from the list is the key at once; a key recorded by pressing it (F10) as well.
TEST_F(DictationSettingsTest, AnotherKeyIsTheKeyAtOnce)
{
    ASSERT_TRUE(choose("settings.input_monitoring_title", QStringLiteral("F9"))) << screen();
    ASSERT_TRUE(waitPatiently([&] { return m_application.shows("ptt.input_listening"); })) << screen();
    ASSERT_NO_FATAL_FAILURE(dictateWith(QStringLiteral("F9"), QStringLiteral("quillvane_mic_feed")));
    ASSERT_TRUE(waitPatiently([&] { return entryText() == DictatingApplication::sentence(); })) << screen();

    ASSERT_TRUE(choose("settings.input_monitoring_title", localized("settings.key_record"))) << screen();
    ASSERT_TRUE(DictatingApplication::xdotool({QStringLiteral("key"), QStringLiteral("F10")}));
    ASSERT_TRUE(waitPatiently([&] { return m_application.shows("ptt.input_listening"); })) << screen();
    ASSERT_NO_FATAL_FAILURE(focusTheEmptyEntry());
    ASSERT_NO_FATAL_FAILURE(dictateWith(QStringLiteral("F10"), QStringLiteral("quillvane_mic_feed")));
    EXPECT_TRUE(waitPatiently([&] { return entryText() == DictatingApplication::sentence(); })) << screen();
}

// The chosen microphone is the one recorded, not the default; once it is unplugged the
// row says so and the default input is recorded.
TEST_F(DictationSettingsTest, TheChosenMicrophoneIsRecordedAndTheDefaultWhenItIsGone)
{
    ASSERT_TRUE(waitPatiently([&] { return m_application.shows("settings.microphone_choice_description"); }))
        << screen();
    ASSERT_TRUE(choose("settings.microphone_title", QStringLiteral("Headset"))) << screen();
    m_target.focus(QStringLiteral("entry"));
    ASSERT_NO_FATAL_FAILURE(dictateWith(QStringLiteral("Control_R"), QStringLiteral("headset_feed")));
    ASSERT_TRUE(waitPatiently([&] { return entryText() == DictatingApplication::sentence(); })) << screen();

    ASSERT_TRUE(m_server.pactl({QStringLiteral("unload-module"), QStringLiteral("module-remap-source")}));
    ASSERT_TRUE(restoreTheVirtualMicrophone(m_server));
    EXPECT_TRUE(waitPatiently([&] { return m_application.shows("settings.microphone_missing"); })) << screen();
    ASSERT_NO_FATAL_FAILURE(focusTheEmptyEntry());
    ASSERT_NO_FATAL_FAILURE(dictateWith(QStringLiteral("Control_R"), QStringLiteral("quillvane_mic_feed")));
    EXPECT_TRUE(waitPatiently([&] { return entryText() == DictatingApplication::sentence(); })) << screen();
}

} // namespace
