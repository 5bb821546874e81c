#pragma once

#include "core/CaptureActivityCoordinator.h"
#include "core/TextReplacements.h"
#include "diagnostics/DiagnosticsPrivacy.h"
#include "diagnostics/feedback/FeedbackService.h"
#include "dictation/PTTController.h"
#include "engine/service/RecognitionSettings.h"
#include "engine/service/TranscriptionModel.h"
#include "history/TranscriptHistoryStore.h"
#include "lifecycle/ApplicationTerminator.h"
#include "ui/KeepsRunningNotice.h"
#include "ui/LongFormViewModel.h"
#include "ui/ModelSetup.h"
#include "ui/PresentedSheets.h"
#include "ui/QuitConfirmation.h"
#include "ui/StartAtLogin.h"
#include "updates/AppUpdater.h"
#include "updates/SoftwareUpdater.h"
#include "ui/PermissionsHelp.h"
#include "ui/RootViewModel.h"

#include <QObject>
#include <QtQml/qqml.h>

class QJSEngine;
class QQmlEngine;

namespace quillvane {

// Makes the service types known to the screens; they are created by the
// composition root, never by QML.
struct TranscriptionModelForeign {
    Q_GADGET
    QML_FOREIGN(quillvane::TranscriptionModel)
    QML_NAMED_ELEMENT(TranscriptionModel)
    QML_UNCREATABLE("Created once by the application")
};

struct CaptureActivityCoordinatorForeign {
    Q_GADGET
    QML_FOREIGN(quillvane::CaptureActivityCoordinator)
    QML_NAMED_ELEMENT(CaptureActivityCoordinator)
    QML_UNCREATABLE("Created once by the application")
};

struct TranscriptHistoryStoreForeign {
    Q_GADGET
    QML_FOREIGN(quillvane::TranscriptHistoryStore)
    QML_NAMED_ELEMENT(TranscriptHistoryStore)
    QML_UNCREATABLE("Created once by the application")
};

struct AppUpdaterForeign {
    Q_GADGET
    QML_FOREIGN(quillvane::AppUpdater)
    QML_NAMED_ELEMENT(AppUpdater)
    QML_UNCREATABLE("Created once by the application")
};

struct SoftwareUpdaterForeign {
    Q_GADGET
    QML_FOREIGN(quillvane::SoftwareUpdater)
    QML_NAMED_ELEMENT(SoftwareUpdater)
    QML_UNCREATABLE("Created by the application's updater")
};

struct RecognitionSettingsForeign {
    Q_GADGET
    QML_FOREIGN(quillvane::RecognitionSettings)
    QML_NAMED_ELEMENT(RecognitionSettings)
    QML_UNCREATABLE("Created once by the application")
};

struct TextReplacementsForeign {
    Q_GADGET
    QML_FOREIGN(quillvane::TextReplacements)
    QML_NAMED_ELEMENT(TextReplacements)
    QML_UNCREATABLE("Created once by the application")
};

struct PTTControllerForeign {
    Q_GADGET
    QML_FOREIGN(quillvane::PTTController)
    QML_NAMED_ELEMENT(PTTController)
    QML_UNCREATABLE("Created once by the application")
};

struct LongFormCaptureControllerForeign {
    Q_GADGET
    QML_FOREIGN(quillvane::LongFormCaptureController)
    QML_NAMED_ELEMENT(LongFormCaptureController)
    QML_UNCREATABLE("Created once by the application")
};

// The composition root's services, handed to the screens as one singleton.
class AppServices : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(quillvane::TranscriptionModel* transcriptionModel READ transcriptionModel CONSTANT)
    // The user's languages, words and replacement rules.
    Q_PROPERTY(quillvane::RecognitionSettings* recognitionSettings READ recognitionSettings CONSTANT)
    Q_PROPERTY(quillvane::TextReplacements* textReplacements READ textReplacements CONSTANT)
    Q_PROPERTY(quillvane::CaptureActivityCoordinator* captureCoordinator READ captureCoordinator CONSTANT)
    Q_PROPERTY(quillvane::TranscriptHistoryStore* historyStore READ historyStore CONSTANT)
    Q_PROPERTY(quillvane::ModelSetup* modelSetup READ modelSetup CONSTANT)
    Q_PROPERTY(quillvane::FeedbackService* feedbackService READ feedbackService CONSTANT)
    Q_PROPERTY(quillvane::PresentedSheets* presentedSheets READ presentedSheets CONSTANT)
    Q_PROPERTY(quillvane::AppUpdater* updater READ updater CONSTANT)
    // The bundle's short version string, "—" when it has none.
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(quillvane::PTTController* pushToTalk READ pushToTalk CONSTANT)
    Q_PROPERTY(quillvane::RootViewModel* shell READ shell CONSTANT)
    Q_PROPERTY(quillvane::DiagnosticsPrivacy* diagnostics READ diagnostics CONSTANT)
    Q_PROPERTY(quillvane::PermissionsHelp* permissionsHelp READ permissionsHelp CONSTANT)
    Q_PROPERTY(quillvane::LongFormViewModel* longForm READ longForm CONSTANT)
    Q_PROPERTY(quillvane::QuitConfirmation* quitConfirmation READ quitConfirmation CONSTANT)
    Q_PROPERTY(quillvane::StartAtLogin* startAtLogin READ startAtLogin CONSTANT)
    Q_PROPERTY(quillvane::KeepsRunningNotice* keepsRunningNotice READ keepsRunningNotice CONSTANT)

public:
    AppServices(TranscriptionModel& transcriptionModel, CaptureActivityCoordinator& captureCoordinator,
                TranscriptHistoryStore* historyStore, PTTController* pushToTalk, ApplicationTerminator& terminator,
                ModelSetup& modelSetup);

    TranscriptionModel* transcriptionModel() const { return &m_transcriptionModel; }
    RecognitionSettings* recognitionSettings() const { return m_recognitionSettings; }
    TextReplacements* textReplacements() const { return m_textReplacements; }
    // Set before the screens load.
    void setRecognition(RecognitionSettings* settings, TextReplacements* replacements);
    CaptureActivityCoordinator* captureCoordinator() const { return &m_captureCoordinator; }
    // None in a copy that hands over to the running one.
    TranscriptHistoryStore* historyStore() const { return m_historyStore; }
    ModelSetup* modelSetup() const { return &m_modelSetup; }
    FeedbackService* feedbackService() const { return m_feedbackService; }
    PresentedSheets* presentedSheets() const { return m_presentedSheets; }
    QString version() const { return m_version; }
    // Set before the screens load.
    void setFeedback(FeedbackService* service, PresentedSheets* sheets);
    void setVersion(const QString& version) { m_version = version; }
    AppUpdater* updater() const { return m_updater; }
    void setUpdater(AppUpdater* updater) { m_updater = updater; }
    // None in a copy that hands over, as the history.
    PTTController* pushToTalk() const { return m_pushToTalk; }
    // The main window's shell and its permissions help; none in a copy that hands over.
    void setShell(RootViewModel* shell, PermissionsHelp* permissionsHelp);
    RootViewModel* shell() const { return m_shell; }
    PermissionsHelp* permissionsHelp() const { return m_permissionsHelp; }
    // The two diagnostics choices, which the privacy window switches; set before it loads.
    DiagnosticsPrivacy* diagnostics() const { return m_diagnostics; }
    void setDiagnostics(DiagnosticsPrivacy* diagnostics) { m_diagnostics = diagnostics; }
    // The long-form screen's view of the recording controller; none in a copy that hands over.
    LongFormViewModel* longForm() const { return m_longForm; }
    void setLongForm(LongFormViewModel* longForm) { m_longForm = longForm; }
    // The question before a quit that would lose kept texts; none in a copy that hands over.
    QuitConfirmation* quitConfirmation() const { return m_quitConfirmation; }
    void setQuitConfirmation(QuitConfirmation* confirmation) { m_quitConfirmation = confirmation; }
    // Whether the desktop starts the application at login; none in a copy that hands over.
    StartAtLogin* startAtLogin() const { return m_startAtLogin; }
    void setStartAtLogin(StartAtLogin* startAtLogin) { m_startAtLogin = startAtLogin; }
    // What closing the main window says; none in a copy that hands over.
    KeepsRunningNotice* keepsRunningNotice() const { return m_keepsRunningNotice; }
    void setKeepsRunningNotice(KeepsRunningNotice* notice) { m_keepsRunningNotice = notice; }
    // Asks to quit the way every other quit request does; the answer may come later.
    Q_INVOKABLE void quit();

    // The instance for the screens; install() must have been called first.
    static AppServices* create(QQmlEngine*, QJSEngine*);
    static void install(AppServices* services);

private:
    TranscriptionModel& m_transcriptionModel;
    CaptureActivityCoordinator& m_captureCoordinator;
    TranscriptHistoryStore* m_historyStore;
    PTTController* m_pushToTalk;
    ApplicationTerminator& m_terminator;
    ModelSetup& m_modelSetup;
    FeedbackService* m_feedbackService = nullptr;
    PresentedSheets* m_presentedSheets = nullptr;
    AppUpdater* m_updater = nullptr;
    QString m_version = QStringLiteral("—");
    RootViewModel* m_shell = nullptr;
    PermissionsHelp* m_permissionsHelp = nullptr;
    DiagnosticsPrivacy* m_diagnostics = nullptr;
    LongFormViewModel* m_longForm = nullptr;
    QuitConfirmation* m_quitConfirmation = nullptr;
    StartAtLogin* m_startAtLogin = nullptr;
    KeepsRunningNotice* m_keepsRunningNotice = nullptr;
    RecognitionSettings* m_recognitionSettings = nullptr;
    TextReplacements* m_textReplacements = nullptr;
};

} // namespace quillvane
