#include "engine/service/TranscriptionModel.h"

#include "core/Localization.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace quillvane {

TranscriptionModel::TranscriptionModel(ModelLocator locateModel, EngineFactory createEngine, QObject* parent)
    : QObject(parent)
    , m_locateModel(std::move(locateModel))
    , m_createEngine(std::move(createEngine))
    , m_status(localized("transcription.ready"))
{
}

void TranscriptionModel::loadModelIfNeeded()
{
    if (m_isLoading || m_engine)
        return;
    setLoading(true);
    setStatus(localized("transcription.loading"));
    load();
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
        finishLoad(WhisperTranscriptionError::modelNotBundled());
        co_return;
    }
    // The future is a named local: GCC 12 mishandles lambda temporaries inside co_await.
    QFuture<Result<std::shared_ptr<WhisperEngine>, WhisperTranscriptionError>> building =
        QtConcurrent::run(m_createEngine, *modelPath);
    co_await building;
    if (self)
        finishLoad(building.result());
}

void TranscriptionModel::finishLoad(const Result<std::shared_ptr<WhisperEngine>, WhisperTranscriptionError>& result)
{
    if (result) {
        setEngine(result.value());
        setStatus(localized("transcription.loaded"));
    } else {
        setStatus(localized("transcription.error").arg(result.error().description()));
    }
    setLoading(false);
}

QCoro::Task<> TranscriptionModel::shutdown()
{
    const std::shared_ptr<WhisperEngine> engine = m_engine;
    setEngine(nullptr);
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

void TranscriptionModel::setEngine(std::shared_ptr<WhisperEngine> engine)
{
    if (m_engine == engine)
        return;
    m_engine = std::move(engine);
    emit engineChanged();
}

} // namespace quillvane
