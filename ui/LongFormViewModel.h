#pragma once

#include "longform/LongFormCaptureController.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>

namespace quillvane {

class Clipboard;
class StatusAnnouncer;
class TranscriptionModel;

// What the long-form screen shows of the recording controller: which face, the live
// titles and controls, the level ribbon's bars, the review's lines, and the result of
// a copy. It presents and calls; the recording's rules stay in the controller.
class LongFormViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created once by the application")
    Q_PROPERTY(quillvane::LongFormCaptureController* controller READ controller CONSTANT)
    Q_PROPERTY(Face face READ face NOTIFY changed)
    Q_PROPERTY(bool canChooseSource READ canChooseSource NOTIFY changed)
    Q_PROPERTY(int selectedSourceIndex READ selectedSourceIndex NOTIFY changed)
    Q_PROPERTY(bool canRetryModel READ canRetryModel NOTIFY changed)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(QString liveTitle READ liveTitle NOTIFY changed)
    Q_PROPERTY(QString liveGuidance READ liveGuidance NOTIFY changed)
    Q_PROPERTY(QString liveStatus READ liveStatus NOTIFY changed)
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY changed)
    Q_PROPERTY(bool showsRibbon READ showsRibbon NOTIFY changed)
    Q_PROPERTY(QString ribbonNote READ ribbonNote NOTIFY changed)
    Q_PROPERTY(bool ribbonNoteShowsProgress READ ribbonNoteShowsProgress NOTIFY changed)
    Q_PROPERTY(QString emblemSymbol READ emblemSymbol NOTIFY changed)
    Q_PROPERTY(QList<qreal> barLevels READ barLevels NOTIFY barLevelsChanged)
    Q_PROPERTY(bool showsPausedTranscript READ showsPausedTranscript NOTIFY changed)
    Q_PROPERTY(bool showsPause READ showsPause NOTIFY changed)
    Q_PROPERTY(bool showsResume READ showsResume NOTIFY changed)
    Q_PROPERTY(bool showsStop READ showsStop NOTIFY changed)
    Q_PROPERTY(bool controlsEnabled READ controlsEnabled NOTIFY changed)
    Q_PROPERTY(QString reviewSubtitle READ reviewSubtitle NOTIFY changed)
    Q_PROPERTY(QString savedLabel READ savedLabel NOTIFY changed)
    Q_PROPERTY(QString reviewMetadata READ reviewMetadata NOTIFY changed)
    Q_PROPERTY(bool showsRetrySave READ showsRetrySave NOTIFY changed)
    Q_PROPERTY(QString copyFeedback READ copyFeedback NOTIFY copyFeedbackChanged)
    Q_PROPERTY(bool reducesMotion READ reducesMotion CONSTANT)

public:
    enum class Face { SourceChoice, Live, Review };
    Q_ENUM(Face)
    using Phase = LongFormCaptureController::Phase;

    static constexpr int barCount = 32;

    // announcer may be null (no screen reader to speak to). reducesMotion: the desktop
    // has animations off, so the ribbon rests.
    LongFormViewModel(LongFormCaptureController& controller, TranscriptionModel& model, Clipboard& clipboard,
                      StatusAnnouncer* announcer, bool reducesMotion,
                      std::chrono::milliseconds copyFeedbackDuration = std::chrono::seconds(3),
                      QObject* parent = nullptr);

    static Face faceFor(Phase phase);
    // Minutes and seconds, positional: 0:07, 12:05, 75:00.
    static QString formatElapsed(qint64 seconds);
    // The bars' heights in 0...1, left to right, sampling the level history evenly from
    // its oldest to its newest value; all 0 unless recording with motion allowed.
    static QList<qreal> interpolateBars(const QList<double>& levels, Phase phase, bool reducesMotion);

    LongFormCaptureController* controller() const { return &m_controller; }
    Face face() const { return faceFor(m_controller.phase()); }
    bool canChooseSource() const { return m_controller.phase() == Phase::ready; }
    bool canRetryModel() const;
    bool isRecording() const { return m_controller.phase() == Phase::recording; }
    QString liveTitle() const;
    QString liveGuidance() const;
    QString liveStatus() const;
    QString sourceLabel() const;
    QString elapsedText() const { return formatElapsed(m_controller.elapsedSeconds()); }
    bool showsRibbon() const;
    QString ribbonNote() const;
    bool ribbonNoteShowsProgress() const { return showsRibbon() && !isRecording(); }
    QString emblemSymbol() const;
    QList<qreal> barLevels() const { return m_barLevels; }
    bool showsPausedTranscript() const;
    bool showsPause() const { return isRecording(); }
    bool showsResume() const { return m_controller.phase() == Phase::paused; }
    bool showsStop() const { return isRecording() || showsResume(); }
    bool controlsEnabled() const { return !m_controller.isSystemCaptureTransitioning(); }
    QString reviewSubtitle() const;
    QString savedLabel() const;
    QString reviewMetadata() const;
    bool showsRetrySave() const { return m_controller.hasTranscriptText() && !m_controller.isTranscriptSaved(); }
    QString copyFeedback() const { return m_copyFeedback; }
    bool reducesMotion() const { return m_reducesMotion; }

    // 0 the microphone, 1 the microphone with the computer's audio; -1 none chosen.
    int selectedSourceIndex() const;
    Q_INVOKABLE void chooseSource(int index);
    // The user changed the text in the editor: it becomes the transcript and is saved
    // to the recording's record. Only edits are saved here; the controller's own changes
    // (a new chunk, a new or opened recording) are its to keep.
    Q_INVOKABLE void editTranscript(const QString& text);
    Q_INVOKABLE void retrySave();
    Q_INVOKABLE void retryModel();
    Q_INVOKABLE void copyTranscript();

signals:
    void changed();
    void barLevelsChanged();
    void copyFeedbackChanged();

private:
    void phaseChanged();
    void transitionChanged();
    void updateBars();
    void setCopyFeedback(const QString& feedback);
    void announce(const QString& text);

    LongFormCaptureController& m_controller;
    TranscriptionModel& m_model;
    Clipboard& m_clipboard;
    StatusAnnouncer* m_announcer;
    const bool m_reducesMotion;
    QList<qreal> m_barLevels;
    QString m_copyFeedback;
    QTimer m_copyFeedbackTimer;
    // The pause's checkpoint has been handled: the transcript may be shown and edited.
    bool m_pauseSettled = false;
};

} // namespace quillvane
