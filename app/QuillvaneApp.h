#pragma once

#include "diagnostics/DiagnosticsEndpoints.h"
#include "updates/UpdateInstaller.h"

#include <QObject>

#include <memory>

namespace quillvane {

class ActivationChannel;
class ApplicationTerminator;
class Bundle;
class CaptureActivityCoordinator;
class DiagnosticsPrivacy;
class ModelDownloader;
class ModelLibrary;
class FeedbackService;
class PresentedSheets;
class AppUpdater;
class PTTController;
class PulseAudioConnection;
class RecognizerSource;
class SentryCrashReporting;
class ChunkRecognizerSource;
class LongFormCaptureController;
class LongFormUsageTelemetry;
class LongFormInputFactory;
class RecordPermission;
class RecordStreamFactory;
class QuillvaneApplicationDelegate;
class QuillvaneInstanceCoordinator;
class RecognitionSettings;
class RunningProcesses;
class TextReplacements;
class TranscriptHistoryStore;
class TranscriptionModel;
class UsageTelemetry;
class UserDefaults;
class WillSleepNotifier;

// The composition root: creates every long-lived service once, in a fixed order,
// hands them to each other and wires the application delegate. Screens receive the
// services from here and never create one.
class QuillvaneApp : public QObject {
    Q_OBJECT

public:
    // lockDirectory is the private per-user runtime folder that holds the instance lock
    // and the activation sockets.
    QuillvaneApp(const Bundle& bundle, const QString& lockDirectory, const RunningProcesses& processes,
                 UserDefaults& defaults, QObject* parent = nullptr);
    ~QuillvaneApp() override;

    bool isPrimary() const;
    UserDefaults& defaults() { return m_defaults; }
    QuillvaneApplicationDelegate& delegate() { return *m_delegate; }
    ApplicationTerminator& terminator() { return *m_terminator; }
    TranscriptionModel& transcriptionModel() { return *m_transcriptionModel; }
    RecognitionSettings& recognitionSettings() { return *m_recognitionSettings; }
    TextReplacements& textReplacements() { return *m_textReplacements; }
    ModelLibrary& modelLibrary() { return *m_modelLibrary; }
    ModelDownloader& modelDownloader() { return *m_modelDownloader; }
    CaptureActivityCoordinator& captureCoordinator() { return *m_captureCoordinator; }
    // Only the primary opens the history: a second launch that recovered "capturing"
    // records would rewrite the file under a recording the primary is still making.
    TranscriptHistoryStore* historyStore() { return m_historyStore; }
    const QuillvaneInstanceCoordinator& instanceCoordinator() const { return *m_instanceCoordinator; }
    // The one usage sender; the capture controllers report their voice tasks to it.
    UsageTelemetry& usageTelemetry() { return *m_usageTelemetry; }
    DiagnosticsPrivacy& diagnostics() { return *m_diagnostics; }
    // Only the primary records: it alone has the history a recording is kept in.
    LongFormCaptureController* longFormController() { return m_longFormController; }
    FeedbackService& feedbackService() { return *m_feedbackService; }
    // The sheets open over the windows: work an update relaunch must wait for.
    PresentedSheets& presentedSheets() { return *m_presentedSheets; }
    const Bundle& bundle() const { return m_bundle; }
    AppUpdater& updater() { return *m_updater; }
    // Started with the primary's first window, before the diagnostics choices apply.
    void startUpdater();
    // What the updater installs once the event loop has ended, if anything.
    std::optional<UpdateInstallPlan> takeInstallPlan();
    // Only the primary dictates: a copy that hands over must not take the key or the
    // microphone, and has no history to save to.
    PTTController* pushToTalk() { return m_pushToTalk; }

private:
    struct PushToTalkDesktop;

    std::shared_ptr<QuillvaneInstanceCoordinator> decideInstance(const QString& applicationIdentifier,
                                                                 const QString& lockDirectory,
                                                                 const RunningProcesses& processes);
    LongFormCaptureController* makeLongFormController(UserDefaults& defaults);
    bool hasUnresolvedWork() const;
    PTTController* makePushToTalk(UserDefaults& defaults);
    void wireDelegate();
    bool runCommand(const QByteArray& command);
    bool runKeyCommand(const QByteArray& action);

    const Bundle& m_bundle;
    // Declared in creation order; the delegate comes first so that it can receive
    // activation requests as soon as the instance decision is taken.
    UserDefaults& m_defaults;
    ActivationChannel* m_activationChannel;
    QuillvaneApplicationDelegate* m_delegate;
    ApplicationTerminator* m_terminator;
    std::shared_ptr<QuillvaneInstanceCoordinator> m_instanceCoordinator;
    // The models on this computer come before the service that loads one of them.
    ModelLibrary* m_modelLibrary;
    TranscriptionModel* m_transcriptionModel;
    // The user's languages, words and replacements, which both kinds of recording use.
    RecognitionSettings* m_recognitionSettings;
    TextReplacements* m_textReplacements;
    CaptureActivityCoordinator* m_captureCoordinator;
    TranscriptHistoryStore* m_historyStore;
    const DiagnosticsEndpoints m_diagnosticsEndpoints;
    UsageTelemetry* m_usageTelemetry;
    SentryCrashReporting* m_crashReporting;
    DiagnosticsPrivacy* m_diagnostics;
    // The process's one audio-server connection, for every recording.
    std::shared_ptr<PulseAudioConnection> m_audioServer;
    // What the long-form controller records through: the audio server, the record
    // permission, logind's sleep notice and the loaded engine.
    std::unique_ptr<RecordStreamFactory> m_recordStreams;
    std::unique_ptr<LongFormInputFactory> m_longFormInputs;
    std::unique_ptr<RecordPermission> m_recordPermission;
    WillSleepNotifier* m_willSleep;
    ChunkRecognizerSource* m_recognizers;
    std::unique_ptr<LongFormUsageTelemetry> m_longFormUsage;
    LongFormCaptureController* m_longFormController;
    ModelDownloader* m_modelDownloader;
    FeedbackService* m_feedbackService;
    PresentedSheets* m_presentedSheets;
    // Set when this process was started again by an update whose swap failed.
    const bool m_updateSwapFailed;
    AppUpdater* m_updater;
    // What push-to-talk reaches the desktop through, and the loaded engine.
    std::unique_ptr<PushToTalkDesktop> m_pushToTalkDesktop;
    RecognizerSource* m_dictationRecognizers;
    PTTController* m_pushToTalk;
};

} // namespace quillvane
