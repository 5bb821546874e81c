#pragma once

// Fakes of everything the push-to-talk controller reaches the desktop through, each
// scriptable and each recording what was asked of it, in one shared log where order
// matters.
#include "core/CaptureActivityCoordinator.h"
#include "core/TextReplacements.h"
#include "core/UserDefaults.h"
#include "dictation/Clipboard.h"
#include "dictation/FocusedTextInsertion.h"
#include "dictation/MicrophoneChoice.h"
#include "dictation/PTTCapsulePresenter.h"
#include "dictation/PTTController.h"
#include "dictation/PTTStatusItem.h"
#include "dictation/PushToTalkKeySource.h"
#include "dictation/Recognizer.h"
#include "dictation/StatusAnnouncer.h"

#include <QCoro/QCoroSignal>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <memory>

namespace quillvane::fakes {

// Sixteen kHz of something the speech check takes for a voice: syllables of a buzzing
// tone between short pauses.
std::vector<float> speech(double seconds);
std::vector<float> silence(double seconds);

class FakeAudioCapture : public AudioCapture {
public:
    FakeAudioCapture(QStringList& log, FailureHandler onFailure)
        : m_log(log)
        , onFailure(std::move(onFailure))
    {
    }

    void warmUp() override { ++warmUps; }
    void coolDown() override { ++coolDowns; }
    Result<void, AudioCaptureError> start() override
    {
        m_log << QStringLiteral("capture.start");
        if (startError)
            return *startError;
        isRecording = true;
        return {};
    }
    void stop() override
    {
        m_log << QStringLiteral("capture.stop");
        isRecording = false;
    }
    void reset() override
    {
        recorded.clear();
        gap.reset();
    }
    std::vector<float> samples() const override { return recorded; }
    std::optional<AudioCaptureError> failure() const override { return gap; }

    // What the microphone hears while recording.
    void hear(const std::vector<float>& audio)
    {
        if (isRecording && !gap)
            recorded.insert(recorded.end(), audio.begin(), audio.end());
    }

    std::optional<AudioCaptureError> startError;
    std::vector<float> recorded;
    std::optional<AudioCaptureError> gap;
    bool isRecording = false;
    int warmUps = 0;
    int coolDowns = 0;

private:
    QStringList& m_log;

public:
    FailureHandler onFailure;
};

class FakeMicrophone : public QObject, public MicrophonePermission {
    Q_OBJECT

public:
    State recordPermission() const override { return state; }
    QCoro::Task<bool> requestRecordPermission() override
    {
        ++requests;
        if (!holdsAnswer) {
            state = answer;
            co_return state == State::granted;
        }
        co_await qCoro(this, &FakeMicrophone::answered);
        state = answer;
        co_return state == State::granted;
    }
    void giveAnswer() { emit answered(); }

    State state = State::granted;
    State answer = State::granted;
    bool holdsAnswer = false;
    int requests = 0;

signals:
    void answered();
};

// Recognition with scripted answers; a held pass waits until released.
class FakeRecognizer : public QObject, public Recognizer {
    Q_OBJECT

public:
    struct Call {
        std::size_t sampleCount;
        std::stop_token stop;
    };

    explicit FakeRecognizer(QStringList& log)
        : m_log(log)
    {
    }

    QCoro::Task<Result<RecognizedText, WhisperTranscriptionError>> transcribe(std::vector<float> samples,
                                                                             std::stop_token stop) override
    {
        m_log << QStringLiteral("transcribe %1").arg(samples.size());
        calls.push_back({samples.size(), stop});
        const bool held = holdsPasses;
        Result<QString, WhisperTranscriptionError> result = answers.empty() ? Result<QString, WhisperTranscriptionError>(defaultText)
                                                                            : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (held)
            co_await qCoro(this, &FakeRecognizer::released);
        m_log << QStringLiteral("transcribed %1").arg(samples.size());
        if (!result)
            co_return result.error();
        co_return RecognizedText {result.value(), language};
    }
    void release() { emit released(); }

    QString defaultText = QStringLiteral("hello there");
    QString language = QStringLiteral("en");
    std::deque<Result<QString, WhisperTranscriptionError>> answers;
    bool holdsPasses = false;
    std::vector<Call> calls;

signals:
    void released();

private:
    QStringList& m_log;
};

class FakeRecognizerSource : public RecognizerSource {
    Q_OBJECT

public:
    std::shared_ptr<Recognizer> recognizer() const override { return current; }
    bool isLoading() const override { return loading; }
    QString status() const override { return QStringLiteral("model status"); }
    void setRecognizer(std::shared_ptr<Recognizer> recognizer)
    {
        current = std::move(recognizer);
        emit statusChanged();
    }

    std::shared_ptr<Recognizer> current;
    bool loading = false;
};

// The audio server's inputs, as scripted; none until set.
class FakeMicrophoneInputs : public MicrophoneInputs {
    Q_OBJECT

public:
    std::optional<QList<MicrophoneInput>> inputs() const override { return current; }
    void refresh() override { ++refreshes; }
    void set(std::optional<QList<MicrophoneInput>> inputs)
    {
        current = std::move(inputs);
        emit inputsChanged();
    }

    std::optional<QList<MicrophoneInput>> current;
    int refreshes = 0;
};

class FakeKeySource : public PushToTalkKeySource {
    Q_OBJECT

public:
    bool hasAccess() const override { return access; }
    QCoro::Task<bool> requestAccess() override
    {
        ++accessRequests;
        access = grantsAccess;
        if (access)
            emit accessChanged();
        else
            setState(State::unavailable, QStringLiteral("binding declined"));
        co_return access;
    }
    void start() override
    {
        ++starts;
        if (startFailure.isEmpty())
            setState(State::listening);
        else
            setState(State::unavailable, startFailure);
    }
    void stop() override
    {
        ++stops;
        setState(State::stopped);
    }
    void setKey(const QByteArray& keyName) override { key = keyName; }
    bool startRecordingKey() override
    {
        isRecordingKey = recordsKeys;
        return recordsKeys;
    }
    void stopRecordingKey() override { isRecordingKey = false; }

    void press(qint64 timestamp) { emit keyChanged(true, timestamp); }
    void release(qint64 timestamp) { emit keyChanged(false, timestamp); }
    void pressAnother() { emit otherKeyPressed(); }
    // A key pressed while recording one.
    void pressToRecord(const QByteArray& keyName)
    {
        if (!isRecordingKey)
            return;
        isRecordingKey = false;
        emit keyRecorded(keyName);
    }
    void lose(const QString& reason) { setState(State::lost, reason); }

    bool access = true;
    bool grantsAccess = true;
    QString startFailure;
    QByteArray key;
    bool recordsKeys = true;
    bool isRecordingKey = false;
    int starts = 0;
    int stops = 0;
    int accessRequests = 0;
};

class FakeInsertion : public FocusedTextInsertion {
public:
    explicit FakeInsertion(QStringList& log)
        : m_log(log)
    {
    }

    QCoro::Task<TargetInspection> inspectFocusedTarget() override
    {
        m_log << QStringLiteral("inspect");
        co_return TargetInspection {target, focusHidden};
    }
    QCoro::Task<QString> receiverIconName(std::optional<FocusedTextTarget>) override
    {
        co_return QStringLiteral("text-editor");
    }
    QCoro::Task<InsertionOutcome> insertText(QString text, FocusedTextTarget,
                                             std::optional<InsertionSnapshot> snapshot) override
    {
        m_log << QStringLiteral("insert %1").arg(text);
        insertedTexts << text;
        receivedSnapshots.push_back(snapshot);
        co_return outcome;
    }

    std::optional<FocusedTextTarget> target = FocusedTextTarget {{}, 4242, {}, true, QRectF(10, 20, 300, 40), false};
    bool focusHidden = false;
    InsertionOutcome outcome {InsertionOutcome::Kind::verified};
    QStringList insertedTexts;
    std::vector<std::optional<InsertionSnapshot>> receivedSnapshots;

private:
    QStringList& m_log;
};

// The clipboard as the user had it, and what copies put there.
class FakeClipboard : public Clipboard {
public:
    bool copy(const QString& text) override
    {
        if (!accepts)
            return false;
        held = text;
        return true;
    }
    bool accepts = true;
    QString held;
};

class FakeCapsule : public PTTCapsulePresenter {
public:
    void show(PTTCapsuleState state, std::optional<QRectF> bounds, std::optional<QPointF>,
              const QString& icon) override
    {
        shown.push_back(state);
        lastBounds = bounds;
        lastIcon = icon;
        isVisible = true;
    }
    void dismiss() override { isVisible = false; }
    std::optional<QPointF> pointerPosition() const override { return QPointF(5, 5); }

    std::vector<PTTCapsuleState> shown;
    std::optional<QRectF> lastBounds;
    QString lastIcon;
    bool isVisible = false;
};

struct FakeUsageAttempt : PushToTalkUsageAttempt {
    int number = 0;
};

class FakeUsage : public PushToTalkUsage {
public:
    std::shared_ptr<PushToTalkUsageAttempt> beginAttempt() override
    {
        auto attempt = std::make_shared<FakeUsageAttempt>();
        attempt->number = ++begun;
        return attempt;
    }
    void endAttempt(const std::shared_ptr<PushToTalkUsageAttempt>& attempt, PushToTalkUsageOutcome outcome) override
    {
        ended.push_back({static_cast<FakeUsageAttempt&>(*attempt).number, outcome});
    }

    int begun = 0;
    std::vector<std::pair<int, PushToTalkUsageOutcome>> ended;
};

class FakeAnnouncer : public StatusAnnouncer {
public:
    void announce(const QString& text) override { announced << text; }
    QStringList announced;
};

class FakePrivacySettings : public PrivacySettings {
public:
    bool open(Pane pane) override
    {
        opened.push_back(pane);
        return opens;
    }
    bool opens = true;
    std::vector<Pane> opened;
};

class FakeAccessibilityPermission : public AccessibilityPermission {
public:
    bool isTrusted() const override { return trusted; }
    bool requestTrust() override
    {
        ++requests;
        trusted = grantsTrust;
        return trusted;
    }
    bool trusted = true;
    bool grantsTrust = true;
    int requests = 0;
};

// A controller on fakes, with a recognizer loaded, the key enabled and permitted.
class ControllerHarness {
public:
    ControllerHarness();
    ~ControllerHarness();

    PTTController& controller() { return *m_controller; }
    FakeAudioCapture& capture();
    // Runs the controller's event loop until done() holds or a generous deadline.
    bool waitUntil(const std::function<bool()>& done, int milliseconds = 5000);
    // Lets queued work run without waiting for anything in particular.
    void settle();

    QStringList log;
    QTemporaryDir folder;
    UserDefaults defaults;
    TextReplacements replacements {defaults};
    FakeMicrophoneInputs inputs;
    MicrophoneChoice microphones {inputs, defaults};
    CaptureActivityCoordinator coordinator;
    FakeRecognizerSource model;
    std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>(log);
    FakeMicrophone microphone;
    FakeKeySource keys;
    FakeAccessibilityPermission accessibility;
    FakePrivacySettings privacySettings;
    FakeInsertion insertion {log};
    FakeAnnouncer announcer;
    FakeUsage usage;
    FakeCapsule capsule;
    FakeClipboard clipboard;
    TranscriptHistoryStore* history = nullptr;
    int capturesMade = 0;

    // timeDivisor: how many times faster than real time the controller's timers run.
    void build(bool withInsertion = true, int timeDivisor = 100);

private:
    FakeAudioCapture* m_capture = nullptr;
    std::unique_ptr<PTTController> m_controller;
};

} // namespace quillvane::fakes
