#include "ui/AppServices.h"

#include <QJSEngine>

namespace quillvane {

namespace {
AppServices* installedServices = nullptr;
}

AppServices::AppServices(TranscriptionModel& transcriptionModel, CaptureActivityCoordinator& captureCoordinator,
                         TranscriptHistoryStore* historyStore, PTTController* pushToTalk,
                         ApplicationTerminator& terminator, ModelSetup& modelSetup)
    : m_transcriptionModel(transcriptionModel)
    , m_captureCoordinator(captureCoordinator)
    , m_historyStore(historyStore)
    , m_pushToTalk(pushToTalk)
    , m_terminator(terminator)
    , m_modelSetup(modelSetup)
{
}

void AppServices::setFeedback(FeedbackService* service, PresentedSheets* sheets)
{
    m_feedbackService = service;
    m_presentedSheets = sheets;
}

void AppServices::setRecognition(RecognitionSettings* settings, TextReplacements* replacements)
{
    m_recognitionSettings = settings;
    m_textReplacements = replacements;
}

void AppServices::setShell(RootViewModel* shell, PermissionsHelp* permissionsHelp)
{
    m_shell = shell;
    m_permissionsHelp = permissionsHelp;
}

void AppServices::quit()
{
    m_terminator.requestTermination();
}

AppServices* AppServices::create(QQmlEngine*, QJSEngine*)
{
    Q_ASSERT(installedServices);
    // The composition root owns the services; QML must not delete them.
    QJSEngine::setObjectOwnership(installedServices, QJSEngine::CppOwnership);
    return installedServices;
}

void AppServices::install(AppServices* services)
{
    installedServices = services;
}

} // namespace quillvane
