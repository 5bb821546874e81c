#include "ui/LongFormViewModel.h"

#include "core/Localization.h"
#include "dictation/Clipboard.h"
#include "dictation/StatusAnnouncer.h"
#include "engine/service/TranscriptionModel.h"

#include <algorithm>

namespace quillvane {

namespace {

using Source = LongFormCaptureController::Source;

const char* phaseAnnouncementKey(LongFormCaptureController::Phase phase)
{
    using Phase = LongFormCaptureController::Phase;
    switch (phase) {
    case Phase::recording:
        return "longform.status_recording";
    case Phase::paused:
        return "longform.status_pausing";
    case Phase::finalizing:
        return "longform.status_finalizing";
    case Phase::completed:
        return "longform.status_completed";
    case Phase::incomplete:
        return "longform.status_incomplete_announcement";
    case Phase::ready:
    case Phase::requestingPermission:
        return nullptr;
    }
    return nullptr;
}

} // namespace

LongFormViewModel::LongFormViewModel(LongFormCaptureController& controller, TranscriptionModel& model,
                                     Clipboard& clipboard, StatusAnnouncer* announcer, bool reducesMotion,
                                     std::chrono::milliseconds copyFeedbackDuration, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_model(model)
    , m_clipboard(clipboard)
    , m_announcer(announcer)
    , m_reducesMotion(reducesMotion)
    , m_barLevels(interpolateBars(controller.ribbonLevels(), controller.phase(), reducesMotion))
{
    m_copyFeedbackTimer.setSingleShot(true);
    m_copyFeedbackTimer.setInterval(copyFeedbackDuration);
    connect(&m_copyFeedbackTimer, &QTimer::timeout, this, [this] { setCopyFeedback(QString()); });

    using C = LongFormCaptureController;
    for (auto signal : {&C::statusChanged, &C::elapsedSecondsChanged, &C::savedDurationSecondsChanged,
                        &C::selectedSourceChanged, &C::rawAudioHistorySaveFailedChanged, &C::queriesChanged})
        connect(&controller, signal, this, &LongFormViewModel::changed);
    connect(&controller, &C::phaseChanged, this, &LongFormViewModel::phaseChanged);
    connect(&controller, &C::isSystemCaptureTransitioningChanged, this, &LongFormViewModel::transitionChanged);
    connect(&controller, &C::ribbonLevelsChanged, this, &LongFormViewModel::updateBars);
    connect(&controller, &C::transcriptChanged, this, [this] { setCopyFeedback(QString()); });
    connect(&model, &TranscriptionModel::isLoadingChanged, this, &LongFormViewModel::changed);
    connect(&model, &TranscriptionModel::engineChanged, this, &LongFormViewModel::changed);
}

LongFormViewModel::Face LongFormViewModel::faceFor(Phase phase)
{
    switch (phase) {
    case Phase::ready:
    case Phase::requestingPermission:
        return Face::SourceChoice;
    case Phase::recording:
    case Phase::paused:
    case Phase::finalizing:
        return Face::Live;
    case Phase::completed:
    case Phase::incomplete:
        return Face::Review;
    }
    return Face::SourceChoice;
}

QString LongFormViewModel::formatElapsed(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("0:00");
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QList<qreal> LongFormViewModel::interpolateBars(const QList<double>& levels, Phase phase, bool reducesMotion)
{
    QList<qreal> bars(barCount, 0.0);
    if (phase != Phase::recording || reducesMotion || levels.isEmpty())
        return bars;
    const qsizetype last = levels.size() - 1;
    for (int n = 0; n < barCount; ++n) {
        const double position = double(n) * double(last) / double(barCount - 1);
        const qsizetype i = std::min(last, qsizetype(position));
        const qsizetype j = std::min(last, i + 1);
        const double fraction = position - double(i);
        bars[n] = std::clamp((1 - fraction) * levels[i] + fraction * levels[j], 0.0, 1.0);
    }
    return bars;
}

bool LongFormViewModel::canRetryModel() const
{
    return !m_model.isReady() && !m_model.isLoading();
}

int LongFormViewModel::selectedSourceIndex() const
{
    const std::optional<Source> source = m_controller.selectedSource();
    if (!source)
        return -1;
    return *source == Source::microphoneAndMacAudio ? 1 : 0;
}

QString LongFormViewModel::liveTitle() const
{
    if (m_controller.phase() != Phase::paused)
        return localized("longform.recording_title");
    return localized(m_pauseSettled ? "longform.paused_title" : "longform.status_pausing");
}

QString LongFormViewModel::liveGuidance() const
{
    return localized(isRecording() ? "longform.recording_guidance" : "longform.pause_guidance");
}

QString LongFormViewModel::liveStatus() const
{
    if (m_controller.phase() == Phase::finalizing)
        return localized("longform.status_finalizing");
    return m_controller.status();
}

QString LongFormViewModel::sourceLabel() const
{
    const bool mixed = m_controller.selectedSource() == Source::microphoneAndMacAudio;
    return localized(mixed ? "longform.source_microphone_and_mac_audio" : "longform.source_microphone");
}

bool LongFormViewModel::showsRibbon() const
{
    const Phase phase = m_controller.phase();
    return phase == Phase::recording || phase == Phase::finalizing || (phase == Phase::paused && !m_pauseSettled);
}

QString LongFormViewModel::ribbonNote() const
{
    switch (m_controller.phase()) {
    case Phase::recording:
        return localized("longform.recording_guidance");
    case Phase::paused:
        return localized("longform.status_pausing");
    case Phase::finalizing:
        return localized("longform.status_finalizing");
    default:
        return {};
    }
}

QString LongFormViewModel::emblemSymbol() const
{
    return isRecording() ? QStringLiteral("mic.fill") : QStringLiteral("pause.fill");
}

bool LongFormViewModel::showsPausedTranscript() const
{
    return m_controller.phase() == Phase::paused && m_pauseSettled;
}

QString LongFormViewModel::reviewSubtitle() const
{
    if (m_controller.phase() == Phase::completed && m_controller.isTranscriptSaved()
        && !m_controller.rawAudioHistorySaveFailed())
        return localized("longform.review_saved_subtitle");
    return m_controller.status();
}

QString LongFormViewModel::savedLabel() const
{
    return localized(m_controller.isTranscriptSaved() ? "longform.review_saved_label"
                                                       : "longform.review_not_saved_label");
}

QString LongFormViewModel::reviewMetadata() const
{
    return localized("longform.review_metadata")
        .arg(sourceLabel(), formatElapsed(m_controller.savedDurationSeconds()));
}

void LongFormViewModel::chooseSource(int index)
{
    if (index == 0 || index == 1)
        m_controller.selectSource(index == 1 ? Source::microphoneAndMacAudio : Source::microphone);
}

void LongFormViewModel::editTranscript(const QString& text)
{
    if (text == m_controller.transcript())
        return;
    m_controller.setTranscript(text);
    m_controller.saveEditedTranscript(text);
}

void LongFormViewModel::retrySave()
{
    m_controller.saveEditedTranscript(m_controller.transcript());
}

void LongFormViewModel::retryModel()
{
    m_model.loadModelIfNeeded();
}

void LongFormViewModel::copyTranscript()
{
    if (!m_controller.hasTranscriptText())
        return;
    const bool copied = m_clipboard.copy(m_controller.transcript());
    const QString feedback = localized(copied ? "longform.status_copied" : "longform.status_copy_failed");
    setCopyFeedback(feedback);
    announce(feedback);
    m_copyFeedbackTimer.start();
}

void LongFormViewModel::phaseChanged()
{
    m_pauseSettled = false;
    setCopyFeedback(QString());
    if (const char* key = phaseAnnouncementKey(m_controller.phase()))
        announce(localized(key));
    updateBars();
    emit changed();
}

void LongFormViewModel::transitionChanged()
{
    // Only the end of the pause's own transition settles it and is announced; a resume's
    // transition also ends in the paused phase when it fails, and that is no pause.
    if (!m_controller.isSystemCaptureTransitioning() && m_controller.phase() == Phase::paused && !m_pauseSettled) {
        m_pauseSettled = true;
        announce(localized("longform.status_paused"));
    }
    emit changed();
}

void LongFormViewModel::updateBars()
{
    QList<qreal> bars = interpolateBars(m_controller.ribbonLevels(), m_controller.phase(), m_reducesMotion);
    if (bars == m_barLevels)
        return;
    m_barLevels = std::move(bars);
    emit barLevelsChanged();
}

void LongFormViewModel::setCopyFeedback(const QString& feedback)
{
    if (feedback.isEmpty())
        m_copyFeedbackTimer.stop();
    if (m_copyFeedback == feedback)
        return;
    m_copyFeedback = feedback;
    emit copyFeedbackChanged();
}

void LongFormViewModel::announce(const QString& text)
{
    if (m_announcer)
        m_announcer->announce(text);
}

} // namespace quillvane
