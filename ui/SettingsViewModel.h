#pragma once

#include "dictation/PTTController.h"
#include "engine/service/TranscriptionModel.h"
#include "history/TranscriptHistoryStore.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillvane {

// The settings screen's rules for the dictation, model and history rows. A choice that would
// delete something at once (a shorter retention with older transcripts, raw audio off
// with recordings kept) is held until the user confirms a question that says how many
// go; every other choice goes straight to the store. What the controls show always
// reads the store, so a choice the store refuses springs back, and the refusal
// becomes the store's error message.
class SettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillvane::TranscriptHistoryStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(quillvane::TranscriptionModel* transcriptionModel READ transcriptionModel WRITE setTranscriptionModel
                   NOTIFY modelStateChanged)
    Q_PROPERTY(QStringList retentionTitles READ retentionTitles CONSTANT)
    Q_PROPERTY(int retentionIndex READ retentionIndex NOTIFY historySettingsChanged)
    Q_PROPERTY(QString retentionTitle READ retentionTitle NOTIFY historySettingsChanged)
    Q_PROPERTY(bool rawAudioEnabled READ rawAudioEnabled NOTIFY historySettingsChanged)
    Q_PROPERTY(QString rawAudioStateText READ rawAudioStateText NOTIFY historySettingsChanged)
    Q_PROPERTY(bool canChangeHistorySettings READ canChangeHistorySettings NOTIFY historySettingsChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY historySettingsChanged)
    Q_PROPERTY(bool isConfirming READ isConfirming NOTIFY confirmationChanged)
    Q_PROPERTY(QString confirmationTitle READ confirmationTitle NOTIFY confirmationChanged)
    Q_PROPERTY(QString confirmationMessage READ confirmationMessage NOTIFY confirmationChanged)
    Q_PROPERTY(QString confirmationAction READ confirmationAction NOTIFY confirmationChanged)
    Q_PROPERTY(QString modelStatus READ modelStatus NOTIFY modelStateChanged)
    Q_PROPERTY(QString modelStateText READ modelStateText NOTIFY modelStateChanged)
    Q_PROPERTY(bool isModelReady READ isModelReady NOTIFY modelStateChanged)
    // The microphone and the push-to-talk key (SettingsViewModelDictation.cpp): the
    // inputs by name with the default first, the keys offered and one recorded.
    Q_PROPERTY(quillvane::PTTController* pushToTalk READ pushToTalk WRITE setPushToTalk NOTIFY dictationChanged)
    Q_PROPERTY(QStringList microphoneTitles READ microphoneTitles NOTIFY dictationChanged)
    Q_PROPERTY(int microphoneIndex READ microphoneIndex NOTIFY dictationChanged)
    Q_PROPERTY(QString microphoneTitle READ microphoneTitle NOTIFY dictationChanged)
    Q_PROPERTY(QString microphoneNote READ microphoneNote NOTIFY dictationChanged)
    Q_PROPERTY(bool canChooseMicrophone READ canChooseMicrophone NOTIFY dictationChanged)
    Q_PROPERTY(QStringList keyTitles READ keyTitles NOTIFY dictationChanged)
    Q_PROPERTY(int keyIndex READ keyIndex NOTIFY dictationChanged)
    Q_PROPERTY(QString keyTitle READ keyTitle NOTIFY dictationChanged)
    Q_PROPERTY(bool isRecordingKey READ isRecordingKey NOTIFY dictationChanged)

public:
    explicit SettingsViewModel(QObject* parent = nullptr);

    TranscriptHistoryStore* store() const { return m_store; }
    void setStore(TranscriptHistoryStore* store);
    TranscriptionModel* transcriptionModel() const { return m_model; }
    void setTranscriptionModel(TranscriptionModel* model);

    QStringList retentionTitles() const;
    int retentionIndex() const;
    QString retentionTitle() const;
    bool rawAudioEnabled() const;
    QString rawAudioStateText() const;
    bool canChangeHistorySettings() const;
    QString errorMessage() const;

    bool isConfirming() const { return m_pending.has_value(); }
    QString confirmationTitle() const;
    QString confirmationMessage() const;
    QString confirmationAction() const;

    QString modelStatus() const;
    QString modelStateText() const;
    bool isModelReady() const;

    PTTController* pushToTalk() const { return m_pushToTalk; }
    // Asks the audio server for its inputs, which the row lists once it answers.
    void setPushToTalk(PTTController* pushToTalk);
    QStringList microphoneTitles() const;
    int microphoneIndex() const;
    QString microphoneTitle() const;
    QString microphoneNote() const;
    bool canChooseMicrophone() const;
    QStringList keyTitles() const;
    int keyIndex() const;
    QString keyTitle() const;
    bool isRecordingKey() const;
    // The keys offered, X keysym names: the default first.
    static QStringList offeredKeys();

    Q_INVOKABLE void chooseMicrophone(int index);
    // Index into keyTitles; its last item records the next key pressed.
    Q_INVOKABLE void chooseKey(int index);
    Q_INVOKABLE void cancelKeyRecording();

    // Index into the retentions as the menu lists them: 7 days, 30 days, no expiry.
    Q_INVOKABLE void chooseRetention(int index);
    Q_INVOKABLE void requestRawAudioEnabled(bool enabled);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();

signals:
    void storeChanged();
    void historySettingsChanged();
    void confirmationChanged();
    void modelStateChanged();
    void dictationChanged();

private:
    // A change held for the user's answer: a retention, or none for raw audio off.
    struct Pending {
        std::optional<TranscriptRetention> retention;
        qsizetype count = 0;
    };

    void applyRetention(TranscriptRetention retention);
    void applyRawAudioEnabled(bool enabled);
    void ask(Pending pending);

    QPointer<TranscriptHistoryStore> m_store;
    QPointer<TranscriptionModel> m_model;
    QPointer<PTTController> m_pushToTalk;
    std::optional<Pending> m_pending;
};

} // namespace quillvane
