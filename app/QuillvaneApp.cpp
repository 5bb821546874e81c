#include "QuillvaneApp.h"

#include "ActivationChannel.h"
#include "ApplicationTerminator.h"
#include "Bundle.h"
#include "CaptureActivityCoordinator.h"
#include "QuillvaneApplicationDelegate.h"
#include "QuillvaneInstanceCoordinator.h"
#include "TranscriptionModel.h"

namespace quillvane {

QuillvaneApp::QuillvaneApp(const Bundle& bundle, const QString& lockDirectory, const RunningProcesses& processes,
                           QObject* parent)
    : QObject(parent)
    , m_activationChannel(new ActivationChannel(lockDirectory, this))
    , m_delegate(new QuillvaneApplicationDelegate(*m_activationChannel, this))
    , m_terminator(new ApplicationTerminator(*m_delegate, this))
    , m_instanceCoordinator(std::make_shared<QuillvaneInstanceCoordinator>(bundle.applicationIdentifier(),
                                                                           lockDirectory, processes))
    , m_transcriptionModel(new TranscriptionModel(
          [&bundle] { return bundle.resourcePath(QStringLiteral("ggml-base"), QStringLiteral("bin"),
                                                 QStringLiteral("Models")); },
          &WhisperEngine::create, this))
    , m_captureCoordinator(new CaptureActivityCoordinator(this))
{
    wireDelegate();
}

QuillvaneApp::~QuillvaneApp() = default;

bool QuillvaneApp::isPrimary() const
{
    return m_instanceCoordinator->isPrimary();
}

void QuillvaneApp::wireDelegate()
{
    m_delegate->attachInstanceCoordinator(m_instanceCoordinator);
    m_delegate->setTranscriptionModel(m_transcriptionModel);
}

} // namespace quillvane
