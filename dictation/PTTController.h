#pragma once

#include "core/LifecycleParticipants.h"
#include "core/UnresolvedWork.h"
#include "dictation/AudioCapture.h"
#include "dictation/FocusedTextTarget.h"
#include "dictation/InputPermissions.h"
#include "dictation/MicrophonePermission.h"
#include "dictation/PTTCapsuleState.h"
#include "dictation/PreservedTranscriptsModel.h"
#include "dictation/PushToTalkUsage.h"
#include "engine/service/RecognitionOptions.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillvane {

class CaptureActivityCoordinator;
class Clipboard;
class FocusedTextInsertion;
class MicrophoneChoice;
class PTTCapsulePresenter;
class PTTStatusItem;
class PushToTalkKeySource;
class Recognizer;
class RecognizerSource;
class StatusAnnouncer;
class TaskCancellation;
class TextReplacements;
class TranscriptHistoryStore;
class UserDefaults;

// What the controller reaches the desktop through. Everything but the microphone and
// the settings may be absent: without a key source the key is unavailable, without an
// insertion every text is kept for copying.
struct PTTControllerPlatform {
    AudioCaptureFactory makeAudioCapture;
    MicrophonePermission* microphone = nullptr;
    // The microphones there are and the one chosen; without it, whether there is one is
    // learnt only when a recording starts.
    MicrophoneChoice* microphones = nullptr;
    UserDefaults* defaults = nullptr;
    PushToTalkKeySource* keySource = nullptr;
    AccessibilityPermission* accessibility = nullptr;
    PrivacySettings* privacySettings = nullptr;
    FocusedTextInsertion* insertion = nullptr;
    StatusAnnouncer* announcer = nullptr;
    PushToTalkUsage* usage = nullptr;
    // Written only when the user asks for a copy; without one every copy fails.
    Clipboard* clipboard = nullptr;
    // The user's rules for the partial and final texts; without them, texts as recognised.
    const TextReplacements* replacements = nullptr;
    // Tests run the partial passes and the capsule's timers this many times faster.
    int timeDivisor = 1;
};

// Push-to-talk dictation: hold the key in any application, speak, see partial text
// every 2 s, let go, and the whole recording is recognised and inserted where the focus
// was. Whatever goes wrong, the audio or the text is kept until the user resolves it.
// Lives on the main thread for the life of the process.
class PTTController : public QObject, public PushToTalkLifecycle, public PushToTalkWork {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString inputStatus READ inputStatus NOTIFY inputStatusChanged)
    Q_PROPERTY(QString microphoneStatus READ microphoneStatus NOTIFY microphoneStatusChanged)
    Q_PROPERTY(QString recoveryStatus READ recoveryStatus NOTIFY recoveryStatusChanged)
    Q_PROPERTY(QString partialText READ partialText NOTIFY partialTextChanged)
    Q_PROPERTY(QString finalText READ finalText NOTIFY finalTextChanged)
    // The language the last dictation was recognised in, a code such as "de"; empty from
    // the start of a dictation until its text is recognised.
    Q_PROPERTY(QString finalLanguage READ finalLanguage NOTIFY finalLanguageChanged)
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(bool isFinalizing READ isFinalizing NOTIFY isFinalizingChanged)
    Q_PROPERTY(bool isRecovering READ isRecovering NOTIFY isRecoveringChanged)
    Q_PROPERTY(bool isListeningForFn READ isListeningForFn NOTIFY isListeningForFnChanged)
    Q_PROPERTY(QString pushToTalkKey READ pushToTalkKey NOTIFY pushToTalkKeyChanged)
    // Waiting for the user to press the key they want as the push-to-talk key.
    Q_PROPERTY(bool isRecordingKey READ isRecordingKey NOTIFY isRecordingKeyChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(bool hasInputMonitoringPermission READ hasInputMonitoringPermission
                   NOTIFY hasInputMonitoringPermissionChanged)
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission NOTIFY hasMicrophonePermissionChanged)
    Q_PROPERTY(bool microphoneAccessDenied READ microphoneAccessDenied NOTIFY microphoneAccessDeniedChanged)
    // False once the audio server is known to have no input but outputs' monitors.
    Q_PROPERTY(bool hasMicrophoneInput READ hasMicrophoneInput NOTIFY hasMicrophoneInputChanged)
    Q_PROPERTY(bool wasInserted READ wasInserted NOTIFY wasInsertedChanged)
    Q_PROPERTY(bool wasSaved READ wasSaved NOTIFY wasSavedChanged)
    Q_PROPERTY(bool hasCopiedRecovery READ hasCopiedRecovery NOTIFY hasCopiedRecoveryChanged)
    Q_PROPERTY(bool hasCaptureFailure READ hasCaptureFailure NOTIFY hasCaptureFailureChanged)
    Q_PROPERTY(QVariant capsuleState READ capsuleStateForQml NOTIFY capsuleStateChanged)
    Q_PROPERTY(quillvane::PreservedTranscriptsModel* preservedTranscripts READ preservedTranscripts CONSTANT)
    // What the screens may offer; they follow every change of the state they are read from.
    Q_PROPERTY(bool isModelReady READ isModelReady NOTIFY availableActionsChanged)
    Q_PROPERTY(bool canStartNewCapture READ canStartNewCapture NOTIFY availableActionsChanged)
    Q_PROPERTY(bool hasRecoveryText READ hasRecoveryText NOTIFY availableActionsChanged)
    Q_PROPERTY(bool canRetryRecognition READ canRetryRecognition NOTIFY availableActionsChanged)
    Q_PROPERTY(bool canSetResultAside READ canSetResultAside NOTIFY availableActionsChanged)

public:
    static constexpr const char* fnInputEnabledKey = "ptt.fnInputEnabled";
    // The push-to-talk key, an X keysym name; Right Ctrl until the user chooses another.
    static constexpr const char* keyNameKey = "ptt.pushToTalkKey";
    static constexpr const char* defaultKeyName = "Control_R";
    static QString keyName(const UserDefaults& defaults);
    // The partial passes' rhythm, and the least audio a partial pass waits for.
    static constexpr std::chrono::milliseconds partialInterval {2000};
    static constexpr std::size_t minimumPartialSamples = 16000;

    PTTController(RecognizerSource& model, CaptureActivityCoordinator& coordinator, TranscriptHistoryStore* history,
                  PTTControllerPlatform platform, QObject* parent = nullptr);
    ~PTTController() override;

    // Attached by the screens once they exist; none in a secondary instance.
    void setCapsulePresenter(PTTCapsulePresenter* capsule) { m_capsule = capsule; }
    void setStatusItem(PTTStatusItem* statusItem);
    // The application's own permissions help, where the desktop has no settings page.
    void setPrivacySettings(PrivacySettings* settings) { m_platform.privacySettings = settings; }

    QString status() const { return m_status; }
    QString inputStatus() const { return m_inputStatus; }
    QString microphoneStatus() const { return m_microphoneStatus; }
    QString recoveryStatus() const { return m_recoveryStatus; }
    QString partialText() const { return m_partialText; }
    QString finalText() const { return m_finalText; }
    QString finalLanguage() const { return m_finalLanguage; }
    bool isCapturing() const { return m_isCapturing; }
    bool isFinalizing() const { return m_isFinalizing; }
    bool isRecovering() const { return m_isRecovering; }
    bool isListeningForFn() const { return m_isListeningForFn; }
    QString pushToTalkKey() const { return keyName(*m_platform.defaults); }
    bool isRecordingKey() const { return m_isRecordingKey; }
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    bool hasInputMonitoringPermission() const { return m_hasInputMonitoringPermission; }
    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    bool microphoneAccessDenied() const { return m_microphoneAccessDenied; }
    bool hasMicrophoneInput() const;
    MicrophoneChoice* microphoneChoice() const { return m_platform.microphones; }
    bool wasInserted() const { return m_wasInserted; }
    bool wasSaved() const { return m_wasSaved; }
    bool hasCopiedRecovery() const { return m_hasCopiedRecovery; }
    bool hasCaptureFailure() const { return m_hasCaptureFailure; }
    std::optional<PTTCapsuleState> capsuleState() const { return m_capsuleState; }
    PreservedTranscriptsModel* preservedTranscripts() { return &m_preservedTranscripts; }
    const PreservedTranscriptsModel* preservedTranscripts() const { return &m_preservedTranscripts; }

    // The recording's audio while no text was made from it.
    const std::vector<float>& recordedAudioForRetry() const { return m_recordedAudioForRetry; }
    // The recognised text until it is inserted, copied, set aside or dropped.
    std::optional<QString> finalizedTextForRecovery() const { return m_finalizedTextForRecovery; }
    const std::optional<FocusedTextTarget>& capturedTarget() const { return m_capturedTarget; }

    bool isModelReady() const;
    Q_INVOKABLE bool isModelLoadingVisible() const;
    bool canStartNewCapture() const;
    // The refusal a key press would meet now, as far as it is known without asking the
    // audio server again; none when it would record.
    std::optional<PTTCapsuleState> pressRefusal() const;
    // The kept audio is from a recording without speech, which the next dictation drops.
    bool keptAudioHeardNoSpeech() const { return m_keptAudioHeardNoSpeech; }

    Q_INVOKABLE void requestCapture(bool fromFnKey);
    Q_INVOKABLE void finishCapture();
    Q_INVOKABLE void cancel();
    void tearDown() override;

    // The key and the permissions.
    Q_INVOKABLE void refreshFnInput();
    Q_INVOKABLE void enableFnInput();
    Q_INVOKABLE void refreshMicrophonePermission();
    Q_INVOKABLE void requestMicrophoneAccess();
    Q_INVOKABLE void openMicrophoneSettings();
    Q_INVOKABLE void openAccessibilitySettings();
    Q_INVOKABLE void openInputMonitoringSettings();
    // Switches the session's accessibility on; the help opens where it cannot be.
    Q_INVOKABLE void enableAccessibility();
    // Re-reads the three permissions; the key's listener is rebuilt only when its own
    // permissions changed, so this may run every second while a screen waits for them.
    Q_INVOKABLE void refreshPermissions();
    Q_INVOKABLE bool needsInputMonitoringPermission() const;
    Q_INVOKABLE bool needsAccessibilityPermission() const;
    // Another key, stored and watched at once; the next key pressed anywhere, where the
    // key source can tell keys apart (Escape gives up).
    Q_INVOKABLE void choosePushToTalkKey(const QString& keyName);
    Q_INVOKABLE void recordPushToTalkKey();
    Q_INVOKABLE void cancelKeyRecording();

    // Recovery of a dictation that did not end in its field (PTTControllerRecovery.cpp).
    bool hasRecoveryText() const;
    bool canRetryRecognition() const;
    Q_INVOKABLE void copyRecoveryText();
    Q_INVOKABLE void copyPreservedTranscript(const QUuid& id);
    Q_INVOKABLE void retryRecognition();
    Q_INVOKABLE void discardAttempt();
    Q_INVOKABLE void done();
    Q_INVOKABLE void saveToHistory();
    // Any entry of the preserved list, from the window's list.
    Q_INVOKABLE void savePreservedTranscript(const QUuid& id);

    // The result page of a dictation that did not end in its field goes away: its text
    // joins the preserved list, still there to copy, and a failed recording is cleared.
    Q_INVOKABLE void setResultAside();
    bool canSetResultAside() const;

    // Moves a text that was not inserted into the preserved list.
    void preserveForNextCapture();
    // Keeps a text that went into a field in the preserved list.
    void preserveTranscript(const QString& text);
    // Texts this session holds nowhere else: never put into a field, never copied.
    int keptTextCount() const;

    // The main window, through the actions the window code installs.
    void setWindowActions(std::function<void()> openWindow, std::function<void()> openSettings);
    void openMainWindow();
    void openFromStatusMenu() override;
    Q_INVOKABLE void openSettingsFromStatusMenu();
    bool hasPendingWindowActivation() const { return m_hasPendingWindowActivation; }

    bool hasUnresolvedDictationWork() const override;

signals:
    void statusChanged();
    void inputStatusChanged();
    void microphoneStatusChanged();
    void recoveryStatusChanged();
    void partialTextChanged();
    void finalTextChanged();
    void finalLanguageChanged();
    void isCapturingChanged();
    void isFinalizingChanged();
    void isRecoveringChanged();
    void isListeningForFnChanged();
    void pushToTalkKeyChanged();
    void isRecordingKeyChanged();
    void hasAccessibilityPermissionChanged();
    void hasInputMonitoringPermissionChanged();
    void hasMicrophonePermissionChanged();
    void microphoneAccessDeniedChanged();
    void hasMicrophoneInputChanged();
    void wasInsertedChanged();
    void wasSavedChanged();
    void hasCopiedRecoveryChanged();
    void hasCaptureFailureChanged();
    void capsuleStateChanged();
    void availableActionsChanged();

private:
    // A running partial-recognition loop and the handle that stops it.
    struct PartialLoop {
        QCoro::Task<> task;
        std::shared_ptr<TaskCancellation> cancellation;
    };

    template <typename T>
    void assign(T& field, T value, void (PTTController::*changed)())
    {
        if (field == value)
            return;
        field = std::move(value);
        emit(this->*changed)();
    }

    // Sets status, refreshes the tray and announces the new line.
    void setStatus(const QString& text);
    void setRecoveryStatus(const QString& text) { assign(m_recoveryStatus, text, &PTTController::recoveryStatusChanged); }
    void setPartialText(const QString& text) { assign(m_partialText, text, &PTTController::partialTextChanged); }
    void setFinalText(const QString& text) { assign(m_finalText, text, &PTTController::finalTextChanged); }
    void setFinalLanguage(const QString& code) { assign(m_finalLanguage, code, &PTTController::finalLanguageChanged); }
    // The text as the user's replacement rules write it.
    QString replaced(const QString& text) const;
    // A final pass's text, replaced, goes to the field; false when none is left.
    bool takeFinalText(const RecognizedText& recognized);
    void setCapturing(bool value) { assign(m_isCapturing, value, &PTTController::isCapturingChanged); }
    void setFinalizing(bool value) { assign(m_isFinalizing, value, &PTTController::isFinalizingChanged); }
    void setRecovering(bool value) { assign(m_isRecovering, value, &PTTController::isRecoveringChanged); }
    void setWasInserted(bool value) { assign(m_wasInserted, value, &PTTController::wasInsertedChanged); }
    void setWasSaved(bool value) { assign(m_wasSaved, value, &PTTController::wasSavedChanged); }
    void setHasCopiedRecovery(bool value) { assign(m_hasCopiedRecovery, value, &PTTController::hasCopiedRecoveryChanged); }
    void setHasCaptureFailure(bool value) { assign(m_hasCaptureFailure, value, &PTTController::hasCaptureFailureChanged); }
    void setListeningForFn(bool value) { assign(m_isListeningForFn, value, &PTTController::isListeningForFnChanged); }
    void setInputStatus(const QString& text) { assign(m_inputStatus, text, &PTTController::inputStatusChanged); }
    void setMicrophoneState(MicrophonePermission::State state);
    void followMicrophones();
    void setAccessibilityPermission(bool value);
    void setInputMonitoringPermission(bool value);
    QVariant capsuleStateForQml() const;
    std::chrono::milliseconds scaled(std::chrono::milliseconds duration) const
    {
        return duration / m_platform.timeDivisor;
    }

    // The capsule, the tray and announcements.
    void showCapsule(PTTCapsuleState state);
    void clearCapsule();
    void setCapsuleState(std::optional<PTTCapsuleState> state);
    static QCoro::Task<> clearCapsuleLater(QPointer<PTTController> self, PTTCapsuleState state,
                                           std::chrono::milliseconds delay,
                                           std::shared_ptr<TaskCancellation> cancellation);
    void refreshStatusItem();
    void announceStatus();
    void followAvailableActions();

    // The usage attempt of the current dictation.
    void reportOutcome(PushToTalkUsageOutcome outcome);

    // A dictation, from request to outcome.
    AudioCapture& audioCapture();
    std::optional<PTTCapsuleState> startRefusal(bool setsPendingTextAside) const;
    void refusePress(PTTCapsuleState refusal);
    void refuseWithoutMicrophone();
    void askForMicrophone(bool fromFnKey);
    static QCoro::Task<> askForMicrophoneTask(QPointer<PTTController> self, bool fromFnKey);
    void denyMicrophone();
    void beginCapture();
    static QCoro::Task<> captureTarget(QPointer<PTTController> self, quint64 attempt);
    void startPartialRecognition();
    static QCoro::Task<> runPartialRecognition(QPointer<PTTController> self,
                                               std::shared_ptr<TaskCancellation> cancellation);
    std::optional<PartialLoop> takePartialRecognition();
    static QCoro::Task<> finishAfterPartialLoop(QPointer<PTTController> self, std::optional<PartialLoop> loop,
                                                std::optional<QCoro::Task<>> targetCapture, quint64 attempt);
    static QCoro::Task<> finalize(QPointer<PTTController> self, quint64 attempt);
    void keepUnrecognisedAudio(const QString& statusText);
    void keepAudioWithoutSpeech();
    static QCoro::Task<> insertFinalText(QPointer<PTTController> self, quint64 attempt);
    static QCoro::Task<> retryWith(QPointer<PTTController> self, std::shared_ptr<Recognizer> recognizer,
                                   quint64 attempt);
    bool copyToClipboard(const QString& text);
    void failInsertion(const QString& statusText);
    void keepTypedText();
    void markInsertionVerified();
    static QCoro::Task<> releaseAfterPartialLoop(QPointer<PTTController> self, std::optional<PartialLoop> loop,
                                                 bool endsRecovery, quint64 attempt);
    void handleAudioFailure(const AudioCaptureError& error);
    void handleCaptureFailure();
    void endRecordingBecause(const QString& statusText);
    void releaseCoordinator();

    // The key.
    void startListening();
    void stopListening();
    void applyKeySourceState();
    void handleKeyChange(bool isDown, qint64 timestamp);
    void handleShortcut();
    void applyRecordedKey(const QByteArray& keyName);
    void setRecordingKey(bool value) { assign(m_isRecordingKey, value, &PTTController::isRecordingKeyChanged); }
    void dropRecording();
    static QCoro::Task<> enableFnInputTask(QPointer<PTTController> self);
    static QCoro::Task<> requestMicrophoneAccessTask(QPointer<PTTController> self);
    bool openPrivacyPane(PrivacySettings::Pane pane);

    RecognizerSource& m_model;
    CaptureActivityCoordinator& m_coordinator;
    QPointer<TranscriptHistoryStore> m_history;
    PTTControllerPlatform m_platform;
    PTTCapsulePresenter* m_capsule = nullptr;
    PTTStatusItem* m_statusItem = nullptr;

    QString m_status;
    QString m_inputStatus;
    QString m_microphoneStatus;
    QString m_recoveryStatus;
    QString m_partialText;
    QString m_finalText;
    QString m_finalLanguage;
    bool m_isCapturing = false;
    bool m_isFinalizing = false;
    bool m_isRecovering = false;
    bool m_isListeningForFn = false;
    bool m_isRecordingKey = false;
    bool m_hasAccessibilityPermission = false;
    bool m_hasInputMonitoringPermission = false;
    bool m_hasMicrophonePermission = false;
    bool m_microphoneAccessDenied = false;
    bool m_wasInserted = false;
    bool m_wasSaved = false;
    bool m_hasCopiedRecovery = false;
    bool m_hasCaptureFailure = false;
    std::optional<PTTCapsuleState> m_capsuleState;
    PreservedTranscriptsModel m_preservedTranscripts;

    std::shared_ptr<PushToTalkUsageAttempt> m_usageAttempt;
    std::unique_ptr<AudioCapture> m_audioCapture;
    std::optional<PartialLoop> m_partialRecognition;
    // The inspection of the focused field, running while the recording starts.
    std::optional<QCoro::Task<>> m_targetCapture;
    std::shared_ptr<TaskCancellation> m_transientIndicator;
    bool m_fnIsDown = false;
    // Another key went down with the held key: its press was a shortcut, not a dictation.
    bool m_isShortcut = false;
    QString m_statusBeforePress;
    // The key source reports its first state from inside start: startListening applies it once.
    bool m_isStartingKeys = false;
    bool m_hasStartedKeys = false;
    qint64 m_lastFnEventTimestamp = 0;
    bool m_isRequestingMicrophone = false;
    std::vector<float> m_recordedAudioForRetry;
    bool m_keptAudioHeardNoSpeech = false;
    std::optional<QString> m_finalizedTextForRecovery;
    // The list's entry of the last text put into a field, which the tray saves.
    QUuid m_lastInsertedEntry;
    std::optional<FocusedTextTarget> m_capturedTarget;
    bool m_targetFocusHidden = false; // why there is no target: the application in front hides its fields
    QString m_capsuleReceiverIcon;
    std::optional<InsertionSnapshot> m_insertionSnapshot;
    std::optional<QPointF> m_capsuleDisplayPoint;
    bool m_showsInContextCapsule = false;
    std::function<void()> m_openQuillvane;
    std::function<void()> m_openQuillvaneSettings;
    bool m_hasPendingWindowActivation = false;
    // The status shown while finalising a recording that ended by itself.
    QString m_recordingEndStatus;
    // Counts dictations: a task or an audio report that outlives its dictation changes
    // and frees nothing. Read on the audio thread.
    std::atomic<quint64> m_attempt = 0;
};

} // namespace quillvane
