#pragma once

#include "core/LifecycleParticipants.h"
#include "core/UnresolvedWork.h"
#include "engine/audio/AudioLevelHistory.h"
#include "engine/audio/LongFormAudioChunker.h"
#include "history/HistoryTypes.h"
#include "longform/LongFormAudioInput.h"
#include "longform/RecordingFailure.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

namespace quillvane {

class CaptureActivityCoordinator;
class ChunkRecognizer;
class ChunkRecognizerSource;
class EncryptedRawAudioWriter;
class LongFormUsageTelemetry;
class RecordPermission;
class SystemSettingsOpener;
class TextReplacements;
class TranscriptHistoryStore;
class UserDefaults;
class WillSleepNotifier;

// What a controller is built on. The pointers may be null: no sleep notice, no usage
// statistics, no settings pages.
struct LongFormCaptureServices {
    ChunkRecognizerSource& recognizers;
    CaptureActivityCoordinator& captureCoordinator;
    TranscriptHistoryStore& history;
    UserDefaults& defaults;
    LongFormInputFactory& inputs;
    RecordPermission& recordPermission;
    WillSleepNotifier* willSleep = nullptr;
    LongFormUsageTelemetry* usageTelemetry = nullptr;
    SystemSettingsOpener* settingsOpener = nullptr;
    // The user's rules for each chunk's text; without them, texts as recognised.
    const TextReplacements* replacements = nullptr;
    // Only values above 0 limit a recording's length.
    std::optional<qint64> durationLimitSeconds;
    // The elapsed-time tick; tests make it short.
    std::chrono::milliseconds timerPeriod{1000};
};

// Runs a long-form recording from the choice of source to the saved transcript: the
// microphone alone or mixed with the computer's own audio, recognised 20 s at a time
// while it runs, with pause and resume, ending completed or incomplete. Main thread
// only; its waits suspend, they never block.
class LongFormCaptureController : public QObject, public LongFormWork, public LongFormTermination {
    Q_OBJECT
    Q_PROPERTY(QList<double> ribbonLevels READ ribbonLevels NOTIFY ribbonLevelsChanged)
    Q_PROPERTY(QString transcript READ transcript WRITE setTranscript NOTIFY transcriptChanged)
    Q_PROPERTY(QVariant selectedSource READ selectedSourceForQml NOTIFY selectedSourceChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(qint64 elapsedSeconds READ elapsedSeconds NOTIFY elapsedSecondsChanged)
    Q_PROPERTY(qint64 savedDurationSeconds READ savedDurationSeconds NOTIFY savedDurationSecondsChanged)
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission NOTIFY hasMicrophonePermissionChanged)
    Q_PROPERTY(bool rawAudioHistorySaveFailed READ rawAudioHistorySaveFailed NOTIFY rawAudioHistorySaveFailedChanged)
    Q_PROPERTY(bool microphoneAccessDenied READ microphoneAccessDenied NOTIFY microphoneAccessDeniedChanged)
    Q_PROPERTY(bool systemAudioAccessDenied READ systemAudioAccessDenied NOTIFY systemAudioAccessDeniedChanged)
    Q_PROPERTY(bool isSystemCaptureTransitioning READ isSystemCaptureTransitioning
                   NOTIFY isSystemCaptureTransitioningChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY queriesChanged)
    Q_PROPERTY(bool canStartCapture READ canStartCapture NOTIFY queriesChanged)
    Q_PROPERTY(bool isModelReady READ isModelReady NOTIFY queriesChanged)
    Q_PROPERTY(bool hasTranscriptText READ hasTranscriptText NOTIFY queriesChanged)
    Q_PROPERTY(bool isTranscriptSaved READ isTranscriptSaved NOTIFY queriesChanged)

public:
    enum class Phase { ready, requestingPermission, recording, paused, finalizing, completed, incomplete };
    Q_ENUM(Phase)
    enum class Source { microphone, microphoneAndMacAudio };
    Q_ENUM(Source)

    static constexpr const char* preferredSourceKey = "longform.preferredSource";
    static constexpr double chunkDurationSeconds = 20;

    explicit LongFormCaptureController(LongFormCaptureServices services, QObject* parent = nullptr);
    ~LongFormCaptureController() override;

    QList<double> ribbonLevels() const { return m_ribbonLevels; }
    QString transcript() const { return m_transcript; }
    std::optional<Source> selectedSource() const { return m_selectedSource; }
    Phase phase() const { return m_phase; }
    QString status() const { return m_status; }
    qint64 elapsedSeconds() const { return m_elapsedSeconds; }
    qint64 savedDurationSeconds() const { return m_savedDurationSeconds; }
    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    bool rawAudioHistorySaveFailed() const { return m_rawAudioHistorySaveFailed; }
    bool microphoneAccessDenied() const { return m_microphoneAccessDenied; }
    bool systemAudioAccessDenied() const { return m_systemAudioAccessDenied; }
    bool isSystemCaptureTransitioning() const override { return m_isSystemCaptureTransitioning; }
    std::optional<QUuid> savedTranscriptID() const { return m_savedTranscriptID; }

    bool isActive() const override;
    bool canStartCapture() const;
    bool isModelReady() const;
    bool hasTranscriptText() const;
    bool isTranscriptSaved() const;
    bool hasUnsavedTranscript() const override { return hasTranscriptText() && !isTranscriptSaved(); }

    // The screen's editor writes the transcript back here; the next chunk's text is
    // appended to what it holds.
    void setTranscript(const QString& transcript);

    void selectSource(Source source);
    Q_INVOKABLE void selectSource(int source) { selectSource(static_cast<Source>(source)); }
    Q_INVOKABLE void start();
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void finish();
    Q_INVOKABLE void startNewRecording();
    void openSavedTranscript(const SavedTranscript& record);
    // Opens the history's record with this identifier; false when there is no such
    // long-form record.
    bool openSavedTranscript(const QUuid& id);
    Q_INVOKABLE void saveEditedTranscript(const QString& text);
    Q_INVOKABLE void refreshMicrophonePermission();
    Q_INVOKABLE void openMicrophoneSettings();
    Q_INVOKABLE void openSystemAudioSettings();
    QCoro::Task<> prepareForTermination() override;

signals:
    void ribbonLevelsChanged();
    void transcriptChanged();
    void selectedSourceChanged();
    void phaseChanged();
    void statusChanged();
    void elapsedSecondsChanged();
    void savedDurationSecondsChanged();
    void hasMicrophonePermissionChanged();
    void rawAudioHistorySaveFailedChanged();
    void microphoneAccessDeniedChanged();
    void systemAudioAccessDeniedChanged();
    void isSystemCaptureTransitioningChanged();
    void queriesChanged();
    // The transcription loop of a recording has ended; the recording is over.
    void transcriptionEnded();

private:
    using Chunker = LongFormAudioChunker;
    // Hands each chunk to the controller; the chunker awaits it.
    struct ChunkConsumer {
        QPointer<LongFormCaptureController> controller;
        std::shared_ptr<ChunkRecognizer> recognizer;
        QCoro::Task<std::optional<RecordingFailure>> operator()(WhisperAudioChunk chunk) const;
    };

    // Starting.
    QCoro::Task<> checkPermissionAndBegin(std::shared_ptr<ChunkRecognizer> recognizer);
    QCoro::Task<> requestPermission(std::shared_ptr<ChunkRecognizer> recognizer);
    QCoro::Task<> beginCapture(std::shared_ptr<ChunkRecognizer> recognizer);
    QCoro::Task<> abandonStart(std::shared_ptr<LongFormAudioInput> input);
    void beginAbandoned();
    QCoro::Task<> refreshPermission();
    std::shared_ptr<LongFormAudioInput> makeInput(Source source);

    // Running.
    QCoro::Task<> pauseInput(std::shared_ptr<LongFormAudioInput> input);
    QCoro::Task<> resumeInput(std::shared_ptr<LongFormAudioInput> input);
    QCoro::Task<> stopInputs();
    void reportCaptureFailure(const LongFormInputError& error);
    void startTimer();
    void timerTicked();

    // The transcription loop and the ends of a recording (LongFormTranscriptionLoop.cpp).
    QCoro::Task<> runTranscriptionLoop(LongFormAudioStream stream, std::shared_ptr<ChunkRecognizer> recognizer);
    QCoro::Task<std::optional<RecordingFailure>> handleEvent(LongFormAudioEvent event, Chunker& chunker,
                                                             const ChunkConsumer& consumer);
    QCoro::Task<std::optional<RecordingFailure>> recognizeChunk(WhisperAudioChunk chunk,
                                                                std::shared_ptr<ChunkRecognizer> recognizer);
    QCoro::Task<> endNormally();
    QCoro::Task<> endAfterFailure(RecordingFailure failure, Chunker* chunker, const ChunkConsumer& consumer);
    // Stops the inputs, then keeps the raw audio only with text; true when that worked.
    QCoro::Task<bool> stopInputsAndSettleRawAudio();
    void endIncomplete(const QString& message, bool rawAudioFailed);
    void endTranscription();
    QCoro::Task<> appendRawAudio(const std::vector<float>& samples);
    QCoro::Task<bool> finalizeRawAudio(bool keep);
    QCoro::Task<> discardRawAudioAfterSwitchOff();
    void rawAudioFailed();
    void endUsageAttempt();

    // Observable state.
    void setSelectedSource(std::optional<Source> source);
    void setPhase(Phase phase);
    void setStatus(const QString& status);
    void setStatusKey(const char* key);
    void setElapsedSeconds(qint64 seconds);
    void setSavedDurationSeconds(qint64 seconds);
    void setHasMicrophonePermission(bool granted);
    void setRawAudioHistorySaveFailed(bool failed);
    void setMicrophoneAccessDenied(bool denied);
    void setSystemAudioAccessDenied(bool denied);
    void setSystemCaptureTransitioning(bool transitioning);
    void resetRibbon();
    void publishRibbon();
    QVariant selectedSourceForQml() const;
    std::optional<Source> sourceFromDefaults() const;
    void releaseCoordinator();
    // The history's record of this recording; null when there is none (any more).
    const SavedTranscript* savedRecord() const;
    void leaveDeletedTranscript();
    void returnToReady();

    LongFormCaptureServices m_services;

    AudioLevelHistory m_ribbonHistory;
    QList<double> m_ribbonLevels;
    QString m_transcript;
    std::optional<Source> m_selectedSource;
    Phase m_phase = Phase::ready;
    QString m_status;
    qint64 m_elapsedSeconds = 0;
    qint64 m_savedDurationSeconds = 0;
    bool m_hasMicrophonePermission = false;
    bool m_rawAudioHistorySaveFailed = false;
    bool m_microphoneAccessDenied = false;
    bool m_systemAudioAccessDenied = false;
    bool m_isSystemCaptureTransitioning = false;

    std::optional<QUuid> m_usageAttempt;
    // Shared with the tasks awaiting them: an input or writer cleared while one of its
    // calls runs lives until that call returns.
    std::shared_ptr<LongFormAudioInput> m_audioInput;
    std::shared_ptr<LongFormAudioInput> m_systemAudioInput;
    std::optional<QUuid> m_savedTranscriptID;
    std::shared_ptr<EncryptedRawAudioWriter> m_rawAudioHistoryWriter;
    std::optional<HistoryDate> m_rawAudioCaptureStartedAt;
    bool m_isTranscribing = false;
    QTimer m_timer;
    bool m_isRequestingPermission = false;
    bool m_chunkTranscriptionFailed = false;
    std::optional<QString> m_pendingCaptureFailure;
    qint64 m_settledSampleCount = 0;
    bool m_isTerminating = false;
};

} // namespace quillvane
