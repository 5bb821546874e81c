#include "longform/LongFormCaptureController.h"

#include "core/CaptureActivityCoordinator.h"
#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "history/TranscriptHistoryStore.h"
#include "longform/ChunkRecognizer.h"
#include "longform/LongFormUsageTelemetry.h"
#include "longform/RecordPermission.h"
#include "longform/SystemSettingsOpener.h"
#include "longform/WillSleepNotifier.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

namespace quillvane {
namespace {

constexpr auto longForm = CaptureActivityCoordinator::Owner::longForm;
constexpr auto terminationPoll = std::chrono::milliseconds(25);

QList<double> silentRibbon()
{
    return QList<double>(qsizetype(AudioLevelHistory::levelCount), 0.0);
}

} // namespace

LongFormCaptureController::LongFormCaptureController(LongFormCaptureServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_ribbonLevels(silentRibbon())
{
    if (m_services.durationLimitSeconds && *m_services.durationLimitSeconds <= 0)
        m_services.durationLimitSeconds.reset();
    m_selectedSource = sourceFromDefaults();
    m_status = localized("longform.status_ready");

    m_timer.setInterval(m_services.timerPeriod);
    connect(&m_timer, &QTimer::timeout, this, &LongFormCaptureController::timerTicked);
    if (m_services.willSleep) {
        connect(m_services.willSleep, &WillSleepNotifier::willSleep, this, [this] {
            if (m_phase == Phase::recording || m_phase == Phase::paused)
                reportCaptureFailure(StreamingMicrophoneError::interrupted);
        });
    }
    connect(&m_services.history, &TranscriptHistoryStore::rawAudioHistoryEnabledChanged, this, [this] {
        if (!m_services.history.rawAudioHistoryEnabled())
            discardRawAudioAfterSwitchOff();
    });
    connect(&m_services.recognizers, &ChunkRecognizerSource::recognizerChanged, this,
            &LongFormCaptureController::queriesChanged);
    connect(&m_services.captureCoordinator, &CaptureActivityCoordinator::isBusyChanged, this,
            &LongFormCaptureController::queriesChanged);
    connect(&m_services.history, &TranscriptHistoryStore::transcriptsChanged, this,
            &LongFormCaptureController::queriesChanged);
    connect(&m_services.history, &TranscriptHistoryStore::transcriptsChanged, this,
            &LongFormCaptureController::leaveDeletedTranscript);

    m_status = localized("longform.status_source_selected");
}

LongFormCaptureController::~LongFormCaptureController() = default;

// Queries.

bool LongFormCaptureController::isActive() const
{
    return m_phase == Phase::requestingPermission || m_phase == Phase::recording || m_phase == Phase::paused
        || m_phase == Phase::finalizing;
}

bool LongFormCaptureController::canStartCapture() const
{
    return m_phase == Phase::ready && isModelReady() && m_selectedSource
        && !m_services.captureCoordinator.isBusy();
}

bool LongFormCaptureController::isModelReady() const
{
    return m_services.recognizers.recognizer() != nullptr;
}

bool LongFormCaptureController::hasTranscriptText() const
{
    return !m_transcript.trimmed().isEmpty();
}

const SavedTranscript* LongFormCaptureController::savedRecord() const
{
    if (!m_savedTranscriptID)
        return nullptr;
    const auto& records = m_services.history.transcripts();
    const auto record = std::find_if(records.begin(), records.end(), [this](const SavedTranscript& candidate) {
        return candidate.id == *m_savedTranscriptID;
    });
    return record == records.end() ? nullptr : &*record;
}

bool LongFormCaptureController::isTranscriptSaved() const
{
    const SavedTranscript* record = savedRecord();
    return record && record->text == m_transcript.trimmed();
}

// Choosing and starting.

void LongFormCaptureController::selectSource(Source source)
{
    if (m_phase != Phase::ready)
        return;
    setSelectedSource(source);
    m_services.defaults.setString(QString::fromLatin1(preferredSourceKey),
                                  source == Source::microphoneAndMacAudio ? QStringLiteral("microphoneAndMacAudio")
                                                                          : QStringLiteral("microphone"));
    setSystemAudioAccessDenied(false);
    setStatusKey("longform.status_source_selected");
}

void LongFormCaptureController::start()
{
    if (m_isTerminating)
        return;
    if (!m_selectedSource) {
        setStatusKey("longform.status_choose_source");
        return;
    }
    std::shared_ptr<ChunkRecognizer> recognizer = m_services.recognizers.recognizer();
    if (!recognizer) {
        setStatusKey("longform.status_model_not_ready");
        return;
    }
    if (m_phase != Phase::ready || m_isRequestingPermission)
        return;
    if (!m_services.captureCoordinator.acquire(longForm)) {
        setStatusKey("longform.status_capture_busy");
        return;
    }
    // Asking the audio server takes a moment; the phase keeps a second start out.
    setPhase(Phase::requestingPermission);
    checkPermissionAndBegin(std::move(recognizer));
}

QCoro::Task<> LongFormCaptureController::checkPermissionAndBegin(std::shared_ptr<ChunkRecognizer> recognizer)
{
    const QPointer<LongFormCaptureController> self(this);
    QCoro::Task<RecordPermission::State> reading = m_services.recordPermission.recordPermission();
    const RecordPermission::State permission = co_await reading;
    if (!self)
        co_return;
    switch (permission) {
    case RecordPermission::State::denied:
        releaseCoordinator();
        setHasMicrophonePermission(false);
        setMicrophoneAccessDenied(true);
        setPhase(Phase::ready);
        setStatusKey("longform.status_microphone_denied");
        break;
    case RecordPermission::State::undetermined: {
        QCoro::Task<> requesting = requestPermission(std::move(recognizer));
        co_await requesting;
        break;
    }
    case RecordPermission::State::granted: {
        setHasMicrophonePermission(true);
        setMicrophoneAccessDenied(false);
        QCoro::Task<> beginning = beginCapture(std::move(recognizer));
        co_await beginning;
        break;
    }
    case RecordPermission::State::unavailable:
        releaseCoordinator();
        setPhase(Phase::ready);
        setStatusKey("longform.status_microphone_unavailable");
        break;
    }
}

QCoro::Task<> LongFormCaptureController::requestPermission(std::shared_ptr<ChunkRecognizer> recognizer)
{
    if (m_isRequestingPermission)
        co_return;
    const QPointer<LongFormCaptureController> self(this);
    m_isRequestingPermission = true;
    setPhase(Phase::requestingPermission);
    setStatusKey("longform.status_requesting_microphone");
    QCoro::Task<bool> asking = m_services.recordPermission.requestRecordPermission();
    const bool granted = co_await asking;
    if (!self)
        co_return;
    m_isRequestingPermission = false;
    setHasMicrophonePermission(granted);
    setMicrophoneAccessDenied(!granted);
    if (!granted) {
        releaseCoordinator();
        setPhase(Phase::ready);
        setStatusKey("longform.status_microphone_denied");
        co_return;
    }
    QCoro::Task<> beginning = beginCapture(std::move(recognizer));
    co_await beginning;
}

QCoro::Task<> LongFormCaptureController::beginCapture(std::shared_ptr<ChunkRecognizer> recognizer)
{
    const QPointer<LongFormCaptureController> self(this);
    if (m_isTerminating) {
        beginAbandoned();
        co_return;
    }
    if (!m_selectedSource) {
        beginAbandoned();
        setStatusKey("longform.status_choose_source");
        co_return;
    }
    setPhase(Phase::requestingPermission);
    setStatusKey("longform.status_starting_capture");

    const Source source = *m_selectedSource;
    const std::shared_ptr<LongFormAudioInput> input = makeInput(source);
    QCoro::Task<Result<LongFormAudioStream, LongFormInputError>> starting = input->start();
    Result<LongFormAudioStream, LongFormInputError> started = co_await starting;
    if (!self)
        co_return;
    if (!started) {
        beginAbandoned();
        const QString reason = started.error().localizedDescription();
        if (source == Source::microphoneAndMacAudio) {
            setSelectedSource(std::nullopt);
            setSystemAudioAccessDenied(started.error().systemAudioError() == ScreenCaptureAudioError::permissionDenied);
            setStatus(localized("longform.status_system_audio_failed").arg(reason));
        } else {
            setStatus(localized("longform.status_capture_failed").arg(reason));
        }
        co_return;
    }

    if (m_services.usageTelemetry)
        m_usageAttempt = m_services.usageTelemetry->beginLongFormAttempt();
    if (m_isTerminating) {
        QCoro::Task<> abandoning = abandonStart(input);
        co_await abandoning;
        co_return;
    }
    const auto captureMode = source == Source::microphoneAndMacAudio ? TranscriptCaptureMode::microphoneAndMacAudio
                                                                     : TranscriptCaptureMode::microphoneOnly;
    const HistoryResult<SavedTranscript> record = m_services.history.beginLongFormTranscript(captureMode);
    if (!record) {
        QCoro::Task<> abandoning = abandonStart(input);
        co_await abandoning;
        if (!self)
            co_return;
        setStatusKey("longform.status_history_save_failed");
        m_services.history.reportError(QStringLiteral("history.save_failed"));
        endUsageAttempt();
        co_return;
    }
    HistoryResult<std::unique_ptr<EncryptedRawAudioWriter>> writer = m_services.history.makeRawAudioWriter(record.value().id);
    if (!writer) {
        QCoro::Task<> abandoning = abandonStart(input);
        co_await abandoning;
        if (!self)
            co_return;
        (void)m_services.history.finishLongFormTranscript(record.value().id, QString(), 0, false);
        setStatusKey("longform.status_audio_history_start_failed");
        m_services.history.reportError(QStringLiteral("history.raw_audio_save_failed"));
        endUsageAttempt();
        co_return;
    }

    m_audioInput = source == Source::microphone ? input : nullptr;
    m_systemAudioInput = source == Source::microphoneAndMacAudio ? input : nullptr;
    m_rawAudioHistoryWriter = std::move(writer).value();
    m_rawAudioCaptureStartedAt = HistoryDate::fromDateTime(QDateTime::currentDateTimeUtc());
    m_savedTranscriptID = record.value().id;
    m_chunkTranscriptionFailed = false;
    setRawAudioHistorySaveFailed(false);
    setSavedDurationSeconds(0);
    m_settledSampleCount = 0;
    resetRibbon();
    m_pendingCaptureFailure.reset();
    setTranscript(QString());
    setElapsedSeconds(0);
    setPhase(Phase::recording);
    setStatusKey("longform.status_recording");
    startTimer();
    m_isTranscribing = true;
    runTranscriptionLoop(std::move(started).value(), std::move(recognizer));
}

QCoro::Task<> LongFormCaptureController::abandonStart(std::shared_ptr<LongFormAudioInput> input)
{
    const QPointer<LongFormCaptureController> self(this);
    QCoro::Task<> stopping = input->stop();
    co_await stopping;
    if (self)
        beginAbandoned();
}

void LongFormCaptureController::beginAbandoned()
{
    releaseCoordinator();
    setPhase(Phase::ready);
}

std::shared_ptr<LongFormAudioInput> LongFormCaptureController::makeInput(Source source)
{
    return m_services.inputs.makeInput(source == Source::microphoneAndMacAudio
                                           ? LongFormInputKind::microphoneAndSystemAudio
                                           : LongFormInputKind::microphone);
}

// Pause, resume, finish.

void LongFormCaptureController::pause()
{
    if (m_phase != Phase::recording)
        return;
    m_timer.stop();
    setPhase(Phase::paused);
    resetRibbon();
    setStatusKey("longform.status_pausing");
    setSystemCaptureTransitioning(true);
    // The checkpoint that ends the pause reaches the transcription loop through the stream.
    pauseInput(m_systemAudioInput ? m_systemAudioInput : m_audioInput);
}

QCoro::Task<> LongFormCaptureController::pauseInput(std::shared_ptr<LongFormAudioInput> input)
{
    if (!input)
        co_return;
    const QPointer<LongFormCaptureController> self(this);
    QCoro::Task<Result<void, LongFormInputError>> pausing = input->pause();
    const Result<void, LongFormInputError> paused = co_await pausing;
    if (self && !paused)
        reportCaptureFailure(paused.error());
}

void LongFormCaptureController::resume()
{
    if (m_phase != Phase::paused || m_isSystemCaptureTransitioning)
        return;
    // Both inputs wait for the audio server to start again, so both resume as the
    // system audio does: with a transition that finish and quitting wait out.
    setSystemCaptureTransitioning(true);
    setStatusKey("longform.status_resuming");
    resumeInput(m_systemAudioInput ? m_systemAudioInput : m_audioInput);
}

QCoro::Task<> LongFormCaptureController::resumeInput(std::shared_ptr<LongFormAudioInput> input)
{
    if (!input) {
        setSystemCaptureTransitioning(false);
        co_return;
    }
    const QPointer<LongFormCaptureController> self(this);
    QCoro::Task<Result<void, LongFormInputError>> resuming = input->resume();
    const Result<void, LongFormInputError> resumed = co_await resuming;
    if (!self)
        co_return;
    if (resumed && m_phase == Phase::paused) {
        setPhase(Phase::recording);
        setStatusKey("longform.status_recording");
        startTimer();
    }
    setSystemCaptureTransitioning(false);
    if (!resumed)
        reportCaptureFailure(resumed.error());
}

void LongFormCaptureController::finish()
{
    if ((m_phase != Phase::recording && m_phase != Phase::paused) || m_isSystemCaptureTransitioning)
        return;
    setPhase(Phase::finalizing);
    resetRibbon();
    setStatusKey("longform.status_finalizing");
    m_timer.stop();
    stopInputs();
}

QCoro::Task<> LongFormCaptureController::stopInputs()
{
    // Only locals from here on: stopping also runs while the controller goes away.
    const std::shared_ptr<LongFormAudioInput> microphone = std::exchange(m_audioInput, nullptr);
    const std::shared_ptr<LongFormAudioInput> systemAudio = std::exchange(m_systemAudioInput, nullptr);
    if (microphone) {
        QCoro::Task<> stopping = microphone->stop();
        co_await stopping;
    }
    if (systemAudio) {
        QCoro::Task<> stopping = systemAudio->stop();
        co_await stopping;
    }
}

void LongFormCaptureController::reportCaptureFailure(const LongFormInputError& error)
{
    // A failure reported after the recording ended has nothing left to end.
    if (m_phase != Phase::recording && m_phase != Phase::paused && m_phase != Phase::finalizing)
        return;
    m_pendingCaptureFailure = localized("longform.status_capture_failed").arg(error.localizedDescription());
    m_timer.stop();
    setPhase(Phase::finalizing);
    setStatus(*m_pendingCaptureFailure);
    stopInputs();
}

// The elapsed-time timer: whole seconds of recording, a partial second before a pause lost.

void LongFormCaptureController::startTimer()
{
    m_timer.start();
}

void LongFormCaptureController::timerTicked()
{
    if (m_phase != Phase::recording) {
        m_timer.stop();
        return;
    }
    setElapsedSeconds(m_elapsedSeconds + 1);
    if (m_services.durationLimitSeconds && m_elapsedSeconds >= *m_services.durationLimitSeconds) {
        m_timer.stop();
        finish();
    }
}

// Review.

void LongFormCaptureController::startNewRecording()
{
    if (m_phase != Phase::completed && m_phase != Phase::incomplete)
        return;
    if (hasUnsavedTranscript()) {
        setStatusKey("longform.status_history_save_failed");
        return;
    }
    returnToReady();
}

void LongFormCaptureController::returnToReady()
{
    setTranscript(QString());
    setElapsedSeconds(0);
    setSelectedSource(sourceFromDefaults());
    setSystemAudioAccessDenied(false);
    m_savedTranscriptID.reset();
    setSavedDurationSeconds(0);
    m_pendingCaptureFailure.reset();
    setRawAudioHistorySaveFailed(false);
    setPhase(Phase::ready);
    setStatusKey("longform.status_source_selected");
}

// A finished recording whose record the user deleted from the history (or that expired)
// has nothing left to save: the review would offer to save what was thrown away and
// refuse every new recording, so the screen goes back to choosing a source. A recording
// without speech leaves no record by design and keeps its review.
void LongFormCaptureController::leaveDeletedTranscript()
{
    const bool reviews = m_phase == Phase::completed || m_phase == Phase::incomplete;
    if (!reviews || !m_savedTranscriptID || !hasTranscriptText() || !m_services.history.isUsable() || savedRecord())
        return;
    returnToReady();
}

void LongFormCaptureController::openSavedTranscript(const SavedTranscript& record)
{
    if (record.source != TranscriptSource::longForm)
        return;
    if (m_phase != Phase::ready && m_phase != Phase::completed && m_phase != Phase::incomplete)
        return;
    if (hasUnsavedTranscript()) {
        setStatusKey("longform.status_history_save_failed");
        return;
    }
    m_savedTranscriptID = record.id;
    setSelectedSource(record.captureMode == TranscriptCaptureMode::microphoneAndMacAudio
                          ? Source::microphoneAndMacAudio
                          : Source::microphone);
    setTranscript(record.text);
    setSavedDurationSeconds(record.durationSeconds.value_or(0));
    const bool completed = record.status == TranscriptStatus::completed;
    setPhase(completed ? Phase::completed : Phase::incomplete);
    setStatusKey(completed ? "longform.status_completed" : "longform.status_recovered");
}

bool LongFormCaptureController::openSavedTranscript(const QUuid& id)
{
    const auto& records = m_services.history.transcripts();
    const auto record = std::find_if(records.begin(), records.end(),
                                     [&id](const SavedTranscript& candidate) { return candidate.id == id; });
    if (record == records.end() || record->source != TranscriptSource::longForm)
        return false;
    openSavedTranscript(*record);
    return true;
}

void LongFormCaptureController::saveEditedTranscript(const QString& text)
{
    if (m_phase == Phase::ready || m_phase == Phase::requestingPermission || !m_savedTranscriptID)
        return;
    if (text.trimmed().isEmpty() && !savedRecord())
        return;
    const TranscriptStatus status = m_phase == Phase::completed ? TranscriptStatus::completed
        : m_phase == Phase::incomplete                          ? TranscriptStatus::incomplete
                                                                : TranscriptStatus::capturing;
    if (!m_services.history.updateTranscript(*m_savedTranscriptID, text, status)) {
        setStatusKey("longform.status_history_save_failed");
        m_services.history.reportError(QStringLiteral("history.save_failed"));
    }
}

// Permission and settings.

void LongFormCaptureController::refreshMicrophonePermission()
{
    if (m_phase != Phase::ready || m_isRequestingPermission)
        return;
    refreshPermission();
}

QCoro::Task<> LongFormCaptureController::refreshPermission()
{
    const QPointer<LongFormCaptureController> self(this);
    const bool wasDenied = m_microphoneAccessDenied;
    QCoro::Task<RecordPermission::State> reading = m_services.recordPermission.recordPermission();
    const RecordPermission::State permission = co_await reading;
    if (!self || m_phase != Phase::ready)
        co_return;
    setHasMicrophonePermission(permission == RecordPermission::State::granted);
    setMicrophoneAccessDenied(permission == RecordPermission::State::denied);
    if (permission == RecordPermission::State::denied)
        setStatusKey("longform.status_microphone_denied");
    else if (wasDenied)
        setStatusKey("longform.status_ready");
}

void LongFormCaptureController::openMicrophoneSettings()
{
    const bool opened = m_services.settingsOpener
        && m_services.settingsOpener->openPrivacyPage(QStringLiteral("Privacy_Microphone"));
    setStatusKey(opened ? "longform.status_settings_opened" : "longform.status_open_settings_failed");
}

void LongFormCaptureController::openSystemAudioSettings()
{
    const bool opened = m_services.settingsOpener
        && m_services.settingsOpener->openPrivacyPage(QStringLiteral("Privacy_ScreenCapture"));
    setStatusKey(opened ? "longform.status_settings_opened" : "longform.status_open_system_audio_settings_failed");
}

// Quitting.

QCoro::Task<> LongFormCaptureController::prepareForTermination()
{
    const QPointer<LongFormCaptureController> self(this);
    m_isTerminating = true;
    while (m_isSystemCaptureTransitioning) {
        co_await QCoro::sleepFor(terminationPoll);
        if (!self)
            co_return;
    }
    if (m_phase == Phase::recording || m_phase == Phase::paused)
        finish();
    if (m_isTranscribing)
        co_await qCoro(this, &LongFormCaptureController::transcriptionEnded);
}

// Observable state.

void LongFormCaptureController::setTranscript(const QString& transcript)
{
    if (m_transcript == transcript)
        return;
    m_transcript = transcript;
    emit transcriptChanged();
    emit queriesChanged();
}

void LongFormCaptureController::setSelectedSource(std::optional<Source> source)
{
    if (m_selectedSource == source)
        return;
    m_selectedSource = source;
    emit selectedSourceChanged();
    emit queriesChanged();
}

void LongFormCaptureController::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
    emit queriesChanged();
}

void LongFormCaptureController::setStatus(const QString& status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void LongFormCaptureController::setStatusKey(const char* key)
{
    setStatus(localized(key));
}

void LongFormCaptureController::setElapsedSeconds(qint64 seconds)
{
    if (m_elapsedSeconds == seconds)
        return;
    m_elapsedSeconds = seconds;
    emit elapsedSecondsChanged();
}

void LongFormCaptureController::setSavedDurationSeconds(qint64 seconds)
{
    if (m_savedDurationSeconds == seconds)
        return;
    m_savedDurationSeconds = seconds;
    emit savedDurationSecondsChanged();
}

void LongFormCaptureController::setHasMicrophonePermission(bool granted)
{
    if (m_hasMicrophonePermission == granted)
        return;
    m_hasMicrophonePermission = granted;
    emit hasMicrophonePermissionChanged();
}

void LongFormCaptureController::setRawAudioHistorySaveFailed(bool failed)
{
    if (m_rawAudioHistorySaveFailed == failed)
        return;
    m_rawAudioHistorySaveFailed = failed;
    emit rawAudioHistorySaveFailedChanged();
}

void LongFormCaptureController::setMicrophoneAccessDenied(bool denied)
{
    if (m_microphoneAccessDenied == denied)
        return;
    m_microphoneAccessDenied = denied;
    emit microphoneAccessDeniedChanged();
}

void LongFormCaptureController::setSystemAudioAccessDenied(bool denied)
{
    if (m_systemAudioAccessDenied == denied)
        return;
    m_systemAudioAccessDenied = denied;
    emit systemAudioAccessDeniedChanged();
}

void LongFormCaptureController::setSystemCaptureTransitioning(bool transitioning)
{
    if (m_isSystemCaptureTransitioning == transitioning)
        return;
    m_isSystemCaptureTransitioning = transitioning;
    emit isSystemCaptureTransitioningChanged();
}

void LongFormCaptureController::resetRibbon()
{
    m_ribbonHistory.reset();
    publishRibbon();
}

void LongFormCaptureController::publishRibbon()
{
    const auto& levels = m_ribbonHistory.levels();
    QList<double> published(levels.begin(), levels.end());
    if (published == m_ribbonLevels)
        return;
    m_ribbonLevels = std::move(published);
    emit ribbonLevelsChanged();
}

QVariant LongFormCaptureController::selectedSourceForQml() const
{
    return m_selectedSource ? QVariant::fromValue(*m_selectedSource) : QVariant();
}

std::optional<LongFormCaptureController::Source> LongFormCaptureController::sourceFromDefaults() const
{
    const std::optional<QString> stored = m_services.defaults.stringValue(QString::fromLatin1(preferredSourceKey));
    return stored == QStringLiteral("microphoneAndMacAudio") ? Source::microphoneAndMacAudio : Source::microphone;
}

void LongFormCaptureController::releaseCoordinator()
{
    m_services.captureCoordinator.release(longForm);
}

} // namespace quillvane
