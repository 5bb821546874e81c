#include "core/Localization.h"
#include "tests/dictation/ControllerFakes.h"
#include "tests/history/HistoryStoreFixture.h"
#include "tests/support/QStringPrinter.h"
#include "ui/SettingsViewModel.h"

#include <QSignalSpy>

namespace quillvane::test {
namespace {

class SettingsViewModelTest : public HistoryStoreFixture {
protected:
    SettingsViewModelTest()
    {
        store = openStore();
        settings.setStore(store.get());
    }

    // A finished recording whose audio the history keeps.
    void keepRecordingWithAudio(const QString& text)
    {
        const auto record = store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly);
        ASSERT_TRUE(record);
        auto writer = store->makeRawAudioWriter(record.value().id);
        ASSERT_TRUE(writer && writer.value());
        ASSERT_TRUE(awaitTask(writer.value()->append(QList<float>(1600, 0.25f))));
        const auto finished = awaitTask(writer.value()->finish());
        ASSERT_TRUE(finished && finished.value());
        ASSERT_TRUE(store->finishLongFormTranscript(record.value().id, text, 1, true));
        ASSERT_TRUE(store->commitRawAudio(*finished.value(), record.value().id, record.value().createdAt, 1));
    }

    std::unique_ptr<TranscriptHistoryStore> store;
    SettingsViewModel settings;
};

TEST_F(SettingsViewModelTest, AShorterRetentionAsksFirstNamingHowManyTranscriptsGo)
{
    saveDated(*store, "ten days old", 10 * day);
    saveDated(*store, "twenty days old", 20 * day);
    saveDated(*store, "yesterday", day);
    ASSERT_EQ(settings.retentionIndex(), 1);

    settings.chooseRetention(0);
    ASSERT_TRUE(settings.isConfirming());
    EXPECT_EQ(settings.confirmationMessage(),
              localized("settings.retention_confirmation_many").arg(2).arg(localized("history.retention_7_days")));
    EXPECT_EQ(textsOf(*store).size(), 3) << "nothing goes before the answer";

    settings.cancel();
    EXPECT_FALSE(settings.isConfirming());
    EXPECT_EQ(settings.retentionIndex(), 1);
    EXPECT_EQ(textsOf(*store).size(), 3);

    settings.chooseRetention(0);
    settings.confirm();
    EXPECT_FALSE(settings.isConfirming());
    EXPECT_EQ(settings.retentionIndex(), 0);
    EXPECT_EQ(settings.retentionTitle(), localized("history.retention_7_days"));
    EXPECT_EQ(textsOf(*store), QStringList({"yesterday"}));
    EXPECT_EQ(textsOnDisk(), QStringList({"yesterday"}));
}

TEST_F(SettingsViewModelTest, RetentionThatRemovesNothingAppliesAtOnce)
{
    saveDated(*store, "ten days old", 10 * day);
    settings.chooseRetention(2);
    EXPECT_FALSE(settings.isConfirming());
    EXPECT_EQ(store->retention(), TranscriptRetention::noExpiry);

    saveDated(*store, "forty days old", 40 * day);
    settings.chooseRetention(1);
    ASSERT_TRUE(settings.isConfirming());
    EXPECT_EQ(settings.confirmationMessage(),
              localized("settings.retention_confirmation_one").arg(localized("history.retention_30_days")));
    settings.confirm();
    EXPECT_EQ(textsOf(*store), QStringList({"ten days old"}));

    // Choosing the current one still goes to the store, which clears an old error.
    store->reportError("history.delete_failed");
    settings.chooseRetention(1);
    EXPECT_FALSE(settings.isConfirming());
    EXPECT_TRUE(settings.errorMessage().isEmpty());
}

TEST_F(SettingsViewModelTest, RawAudioOffAsksFirstNamingHowManyRecordingsGo)
{
    ASSERT_TRUE(store->setRawAudioHistoryEnabled(true));
    keepRecordingWithAudio("first");
    keepRecordingWithAudio("second");
    ASSERT_EQ(store->rawAudioAssets().size(), 2);

    settings.requestRawAudioEnabled(false);
    ASSERT_TRUE(settings.isConfirming());
    EXPECT_EQ(settings.confirmationMessage(), localized("settings.raw_audio_off_confirmation_many").arg(2));
    settings.cancel();
    EXPECT_TRUE(settings.rawAudioEnabled());
    EXPECT_EQ(rawAudioItems().size(), 2);

    settings.requestRawAudioEnabled(false);
    settings.confirm();
    EXPECT_FALSE(settings.rawAudioEnabled());
    EXPECT_EQ(settings.rawAudioStateText(), localized("settings.raw_audio_toggle_off"));
    EXPECT_TRUE(store->rawAudioAssets().isEmpty());
    EXPECT_TRUE(rawAudioItems().isEmpty());
    EXPECT_EQ(textsOf(*store), QStringList({"second", "first"})) << "the transcripts stay";

    // Nothing kept: on and off need no question.
    settings.requestRawAudioEnabled(true);
    EXPECT_FALSE(settings.isConfirming());
    EXPECT_TRUE(settings.rawAudioEnabled());
    settings.requestRawAudioEnabled(false);
    EXPECT_FALSE(settings.isConfirming());
    EXPECT_FALSE(settings.rawAudioEnabled());
}

TEST_F(SettingsViewModelTest, ARefusedChangeSpringsBackAndSaysWhy)
{
    ASSERT_TRUE(store->setRawAudioHistoryEnabled(true));
    keepRecordingWithAudio("kept");
    saveDated(*store, "forty days old", 40 * day);
    QSignalSpy shown(&settings, &SettingsViewModel::historySettingsChanged);

    fileSystem->failRemove = true;
    settings.requestRawAudioEnabled(false);
    settings.confirm();
    EXPECT_TRUE(settings.rawAudioEnabled());
    EXPECT_EQ(settings.errorMessage(), localized("history.raw_audio_save_failed"));
    EXPECT_GE(shown.size(), 1) << "the switch must be told to show the stored value again";

    fileSystem->failRemove = false;
    fileSystem->failReplace = true;
    settings.chooseRetention(0);
    settings.confirm();
    EXPECT_EQ(settings.retentionIndex(), 1);
    EXPECT_EQ(settings.errorMessage(), localized("history.retention_failed"));
    EXPECT_EQ(textsOf(*store).size(), 2);
}


// The microphone row lists the inputs by name, the default first and marked as such; a
// choice is stored for the recordings to follow, and one that is gone falls back to the
// default input with the row saying so.
TEST(SettingsDictationRowsTest, TheMicrophoneRowListsTheInputsAndSaysWhenTheChosenOneIsGone)
{
    fakes::ControllerHarness harness;
    harness.build();
    SettingsViewModel settings;
    settings.setPushToTalk(&harness.controller());
    EXPECT_EQ(harness.inputs.refreshes, 1) << "the audio server was not asked for its inputs";
    EXPECT_FALSE(settings.canChooseMicrophone());
    EXPECT_EQ(settings.microphoneNote(), localized("settings.microphone_unknown"));

    QSignalSpy changed(&settings, &SettingsViewModel::dictationChanged);
    const MicrophoneInput builtIn {QStringLiteral("builtin"), QStringLiteral("Built-in Microphone")};
    const MicrophoneInput headset {QStringLiteral("usb"), QStringLiteral("USB Headset")};
    harness.inputs.set(QList<MicrophoneInput> {builtIn, headset});
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(settings.microphoneTitles(),
              QStringList({localized("settings.choice_default").arg(builtIn.name), headset.name}));
    EXPECT_EQ(settings.microphoneIndex(), 0);

    settings.chooseMicrophone(1);
    const QString key = QString::fromLatin1(MicrophoneChoice::key);
    EXPECT_EQ(harness.defaults.stringValue(key), headset.id);
    EXPECT_EQ(settings.microphoneIndex(), 1);
    EXPECT_EQ(settings.microphoneNote(), localized("settings.microphone_choice_description"));

    harness.inputs.set(QList<MicrophoneInput> {builtIn});
    EXPECT_EQ(settings.microphoneIndex(), 0);
    EXPECT_EQ(settings.microphoneNote(), localized("settings.microphone_missing"));
    // The default follows the server's default from then on.
    settings.chooseMicrophone(0);
    EXPECT_FALSE(harness.defaults.contains(key));

    harness.inputs.set(QList<MicrophoneInput>());
    EXPECT_FALSE(settings.canChooseMicrophone());
    EXPECT_EQ(settings.microphoneTitle(), localized("settings.microphone_none"));
    EXPECT_EQ(settings.microphoneNote(), localized("settings.microphone_none_note"));
}

// The key row offers a short list with Right Ctrl first, and records a key pressed; a
// choice goes to the settings and to the running key source at once.
TEST(SettingsDictationRowsTest, TheKeyRowChoosesOrRecordsAKeyForTheRunningSource)
{
    fakes::ControllerHarness harness;
    harness.build();
    harness.controller().refreshFnInput();
    SettingsViewModel settings;
    settings.setPushToTalk(&harness.controller());
    const QStringList offered = SettingsViewModel::offeredKeys();
    const qsizetype recordIndex = settings.keyTitles().size() - 1;
    EXPECT_EQ(settings.keyTitles().front(), localized("settings.choice_default").arg(QStringLiteral("Right Ctrl")));
    EXPECT_EQ(settings.keyTitles().back(), localized("settings.key_record"));
    EXPECT_EQ(settings.keyIndex(), 0);

    const int starts = harness.keys.starts;
    settings.chooseKey(int(offered.indexOf(QStringLiteral("F9"))));
    EXPECT_EQ(harness.keys.key, QByteArray("F9"));
    EXPECT_EQ(harness.defaults.stringValue(QString::fromLatin1(PTTController::keyNameKey)), QStringLiteral("F9"));
    EXPECT_EQ(harness.keys.starts, starts + 1) << "the running source did not change over";
    EXPECT_TRUE(harness.controller().isListeningForFn());
    EXPECT_EQ(settings.keyTitle(), QStringLiteral("F9"));

    settings.chooseKey(int(recordIndex));
    EXPECT_TRUE(settings.isRecordingKey());
    EXPECT_EQ(settings.keyTitle(), localized("settings.key_recording"));
    harness.keys.pressToRecord("Pause");
    EXPECT_FALSE(settings.isRecordingKey());
    EXPECT_EQ(harness.keys.key, QByteArray("Pause"));
    EXPECT_EQ(settings.keyIndex(), offered.size());
    EXPECT_EQ(settings.keyTitle(), QStringLiteral("Pause"));

    settings.chooseKey(int(settings.keyTitles().size() - 1));
    harness.keys.pressToRecord("Escape");
    EXPECT_FALSE(settings.isRecordingKey());
    EXPECT_EQ(harness.keys.key, QByteArray("Pause")) << "Escape gives up";

    harness.keys.recordsKeys = false;
    settings.chooseKey(int(settings.keyTitles().size() - 1));
    EXPECT_FALSE(settings.isRecordingKey());
    EXPECT_EQ(harness.controller().status(), localized("ptt.status_key_not_recordable"));
}

} // namespace
} // namespace quillvane::test
