#pragma once

#include "dictation/PTTCapsuleState.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillvane {

class CaptureActivityCoordinator;
class PTTController;
class TranscriptionModel;

// What the push-to-talk panel and the home screen choose between, from the
// controller's state; plain facts so the choices can be checked without one.
struct PushToTalkFacts {
    bool isCapturing = false;
    bool isFinalizing = false;
    std::optional<PTTCapsuleState> capsuleState;
    bool canRetryRecognition = false;
    bool hasRecoveryText = false;
    bool hasRetryAudio = false;
    bool hasFinalText = false;
    bool hasCaptureFailure = false;
    bool wasSaved = false;
    // The kept audio had no speech in it: the next dictation drops it.
    bool heardNoSpeech = false;
};

// What a key cap reads for an X keysym name: "Control_R" reads "Right Ctrl".
QString keyCapLabel(const QString& keysym);

// The push-to-talk panel's and the home screen's choices, kept current with the
// controller, the model and the capture coordinator.
class PushToTalkViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created once by the application")
    Q_PROPERTY(Section section READ section NOTIFY changed)
    Q_PROPERTY(HomePart homePart READ homePart NOTIFY changed)
    Q_PROPERTY(QString displayedStatus READ displayedStatus NOTIFY changed)
    Q_PROPERTY(bool canStartNewCapture READ canStartNewCapture NOTIFY changed)
    Q_PROPERTY(bool canRetryRecognition READ canRetryRecognition NOTIFY changed)
    Q_PROPERTY(bool hasRecoveryText READ hasRecoveryText NOTIFY changed)
    Q_PROPERTY(bool showsModelStatus READ showsModelStatus NOTIFY changed)
    Q_PROPERTY(bool showsCaptureBusyNote READ showsCaptureBusyNote NOTIFY changed)
    Q_PROPERTY(bool showsPrivacyNote READ showsPrivacyNote NOTIFY changed)
    Q_PROPERTY(bool showsEnableKey READ showsEnableKey NOTIFY changed)
    Q_PROPERTY(bool showsAccessibilityButton READ showsAccessibilityButton NOTIFY changed)
    Q_PROPERTY(QString modelChipText READ modelChipText NOTIFY changed)
    // Whether holding the key dictates now, and what the key's status line says: a key
    // that is on but cannot dictate says why.
    Q_PROPERTY(bool isKeyReady READ isKeyReady NOTIFY changed)
    Q_PROPERTY(QString keyStatusText READ keyStatusText NOTIFY changed)
    // Whether a recording would find a microphone, and what the microphone's status line
    // says.
    Q_PROPERTY(bool isMicrophoneReady READ isMicrophoneReady NOTIFY changed)
    Q_PROPERTY(QString microphoneStatusText READ microphoneStatusText NOTIFY changed)
    Q_PROPERTY(QString keyCapText READ keyCapText NOTIFY changed)
    // The language the last dictation was recognised in, in words; empty until one was.
    Q_PROPERTY(QString finalLanguageText READ finalLanguageText NOTIFY changed)

public:
    // The panel's main section.
    enum class Section { Finalizing, Capturing, NoSpeechRetry, Result, Idle };
    Q_ENUM(Section)
    // The home screen's upper part.
    enum class HomePart { SavedResult, PushToTalk, Home };
    Q_ENUM(HomePart)

    static Section sectionFor(const PushToTalkFacts& facts);
    static HomePart homePartFor(const PushToTalkFacts& facts);

    PushToTalkViewModel(PTTController& controller, TranscriptionModel& model, CaptureActivityCoordinator& coordinator,
                        QObject* parent = nullptr);

    PushToTalkFacts facts() const;
    Section section() const { return sectionFor(facts()); }
    HomePart homePart() const { return homePartFor(facts()); }
    // The controller's status, except the model's own line while it still loads.
    QString displayedStatus() const;
    bool canStartNewCapture() const;
    bool canRetryRecognition() const;
    bool hasRecoveryText() const;
    bool showsModelStatus() const;
    bool showsCaptureBusyNote() const;
    bool showsPrivacyNote() const;
    bool showsEnableKey() const;
    bool showsAccessibilityButton() const;
    QString modelChipText() const;
    bool isKeyReady() const;
    QString keyStatusText() const;
    bool isMicrophoneReady() const;
    QString microphoneStatusText() const;
    QString keyCapText() const;
    QString finalLanguageText() const;

signals:
    void changed();

private:
    PTTController& m_controller;
    TranscriptionModel& m_model;
    CaptureActivityCoordinator& m_coordinator;
};

} // namespace quillvane
