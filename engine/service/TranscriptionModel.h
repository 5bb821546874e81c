#pragma once

#include "core/LifecycleParticipants.h"
#include "engine/service/WhisperEngine.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace quillvane {

// The one owner of the recognition engine: finds the model file, builds the engine in
// the background once, publishes a status line for the screens, and shuts the engine
// down at quit. A missing engine means "not ready" to the capture controllers.
class TranscriptionModel : public QObject, public EngineShutdown {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY engineChanged)

public:
    // Finds the model file, or nothing when it is not installed.
    using ModelLocator = std::function<std::optional<QString>()>;
    // Builds an engine from the model file; runs off the main thread.
    using EngineFactory =
        std::function<Result<std::shared_ptr<WhisperEngine>, WhisperTranscriptionError>(const QString& modelPath)>;

    explicit TranscriptionModel(ModelLocator locateModel, EngineFactory createEngine = &WhisperEngine::create,
                                QObject* parent = nullptr);

    QString status() const { return m_status; }
    bool isLoading() const { return m_isLoading; }
    bool isReady() const { return m_engine != nullptr; }
    std::shared_ptr<WhisperEngine> engine() const { return m_engine; }

    // Starts the one background load unless one runs or the engine is there.
    Q_INVOKABLE void loadModelIfNeeded();
    QCoro::Task<> shutdown() override;

signals:
    void statusChanged();
    void isLoadingChanged();
    void engineChanged();

private:
    QCoro::Task<> load();
    void finishLoad(const Result<std::shared_ptr<WhisperEngine>, WhisperTranscriptionError>& result);
    void setStatus(const QString& status);
    void setLoading(bool loading);
    void setEngine(std::shared_ptr<WhisperEngine> engine);

    ModelLocator m_locateModel;
    EngineFactory m_createEngine;
    QString m_status;
    bool m_isLoading = false;
    std::shared_ptr<WhisperEngine> m_engine;
};

} // namespace quillvane
