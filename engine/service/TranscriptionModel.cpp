#include "engine/service/TranscriptionModel.h"

#include "core/CaptureActivityCoordinator.h"
#include "core/Localization.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace quillvane {

namespace {

// The engine's descriptions are an engineer's words; the user hears what happened to
// the file and what to do about it.
QString loadProblem(const WhisperTranscriptionError& error)
{
    switch (error.kind()) {
    case WhisperTranscriptionError::Kind::modelNotBundled:
        return localized("transcription.model_not_installed");
    case WhisperTranscriptionError::Kind::modelCouldNotLoad:
        return localized("transcription.model_unusable").arg(QFileInfo(error.modelPath()).fileName());
    case WhisperTranscriptionError::Kind::transcriptionFailed:
    case WhisperTranscriptionError::Kind::engineClosed:
        break;
    }
    return localized("transcription.error").arg(error.description());
}

} // namespace

TranscriptionModel::TranscriptionModel(ModelLocator locateModel, EngineFactory createEngine, QObject* parent)
    : QObject(parent)
    , m_locateModel(std::move(locateModel))
    , m_createEngine(std::move(createEngine))
    , m_status(localized("transcription.ready"))
{
}

void TranscriptionModel::setCaptureCoordinator(CaptureActivityCoordinator* coordinator)
{
    if (m_coordinator)
        m_coordinator->disconnect(this);
    m_coordinator = coordinator;
    if (m_coordinator)
        connect(m_coordinator, &CaptureActivityCoordinator::isBusyChanged, this, &TranscriptionModel::captureGateChanged);
}

void TranscriptionModel::loadModelIfNeeded()
{
    if (m_isLoading || m_engine)
        return;
    setLoading(true);
    setStatus(localized("transcription.loading"));
    load();
}

void TranscriptionModel::useLocatedModel()
{
    if (m_isShutDown)
        return;
    if (m_isLoading || m_isSwitching) {
        m_isSwitchPending = true;
        return;
    }
    if (!m_engine) {
        loadModelIfNeeded();
        return;
    }
    const std::optional<QString> modelPath = m_locateModel();
    if (!modelPath || *modelPath == m_modelPath) {
        setSwitchStatus({});
        return;
    }
    switchTo(*modelPath);
}

QCoro::Task<> TranscriptionModel::load()
{
    // The caller gets control back first and sees the loading state.
    QPointer<TranscriptionModel> self(this);
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self)
        co_return;
    const std::optional<QString> modelPath = m_locateModel();
    if (!modelPath) {
        finishLoad(WhisperTranscriptionError::modelNotBundled(), {});
        followUpPendingSwitch();
        co_return;
    }
    // The future is a named local: GCC 12 mishandles lambda temporaries inside co_await.
    QFuture<EngineResult> building = QtConcurrent::run(m_createEngine, *modelPath);
    co_await building;
    if (!self)
        co_return;
    finishLoad(building.result(), *modelPath);
    followUpPendingSwitch();
}

void TranscriptionModel::finishLoad(const EngineResult& result, const QString& modelPath)
{
    m_hasUnusableModel = !result && result.error().kind() == WhisperTranscriptionError::Kind::modelCouldNotLoad;
    if (result) {
        setEngine(result.value(), modelPath);
        setStatus(localized("transcription.loaded"));
    } else {
        setStatus(loadProblem(result.error()));
    }
    setLoading(false);
}

QCoro::Task<> TranscriptionModel::switchTo(QString modelPath)
{
    QPointer<TranscriptionModel> self(this);
    const QString modelName = QFileInfo(modelPath).fileName();
    setSwitching(true);
    setSwitchStatus(localized("models.switch_loading").arg(modelName));
    QFuture<EngineResult> building = QtConcurrent::run(m_createEngine, modelPath);
    co_await building;
    if (!self)
        co_return;
    const EngineResult built = building.result();
    if (!built) {
        setSwitchStatus(localized("models.switch_failed").arg(modelName, loadProblem(built.error())));
        setSwitching(false);
        followUpPendingSwitch();
        co_return;
    }
    co_await waitForFreeCoordinator(modelName);
    if (!self)
        co_return;
    if (m_isShutDown) {
        setSwitchStatus({});
        setSwitching(false);
        co_await built.value()->close();
        co_return;
    }
    // No capture runs, so no controller is between two calls on the engine that goes.
    const std::shared_ptr<WhisperEngine> previous = m_engine;
    setEngine(built.value(), modelPath);
    setSwitchStatus({});
    setSwitching(false);
    if (previous)
        co_await previous->close();
    if (self)
        followUpPendingSwitch();
}

QCoro::Task<> TranscriptionModel::waitForFreeCoordinator(QString modelName)
{
    QPointer<TranscriptionModel> self(this);
    while (self && !m_isShutDown && m_coordinator && m_coordinator->isBusy()) {
        setSwitchStatus(localized("models.switch_waiting").arg(modelName));
        auto gateChanged = qCoro(this, &TranscriptionModel::captureGateChanged);
        co_await gateChanged;
    }
}

void TranscriptionModel::followUpPendingSwitch()
{
    if (!m_isSwitchPending)
        return;
    m_isSwitchPending = false;
    useLocatedModel();
}

QCoro::Task<> TranscriptionModel::shutdown()
{
    m_isShutDown = true;
    m_isSwitchPending = false;
    // A switch waiting for the coordinator gives up now instead of at its next change.
    emit captureGateChanged();
    const std::shared_ptr<WhisperEngine> engine = m_engine;
    setEngine(nullptr, {});
    if (engine)
        co_await engine->close();
}

void TranscriptionModel::setStatus(const QString& status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

void TranscriptionModel::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    emit isLoadingChanged();
}

void TranscriptionModel::setEngine(std::shared_ptr<WhisperEngine> engine, const QString& modelPath)
{
    if (m_engine == engine)
        return;
    m_engine = std::move(engine);
    m_modelPath = m_engine ? modelPath : QString();
    emit engineChanged();
}

void TranscriptionModel::setSwitching(bool switching)
{
    if (m_isSwitching == switching)
        return;
    m_isSwitching = switching;
    emit isSwitchingChanged();
}

void TranscriptionModel::setSwitchStatus(const QString& status)
{
    if (m_switchStatus == status)
        return;
    m_switchStatus = status;
    emit switchStatusChanged();
}

} // namespace quillvane
