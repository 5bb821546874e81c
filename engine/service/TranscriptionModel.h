#pragma once

#include "core/LifecycleParticipants.h"
#include "engine/service/WhisperEngine.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace quillvane {

class CaptureActivityCoordinator;

// The one owner of the recognition engine: finds the model file, builds the engine in
// the background once, publishes a status line for the screens, and shuts the engine
// down at quit. A missing engine means "not ready" to the capture controllers.
// When the user chooses another model, the new engine is built beside the one in use
// and takes its place only while no capture holds the coordinator; a model that fails
// to load leaves the one in use as it was.
class TranscriptionModel : public QObject, public EngineShutdown {
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isReady READ isReady NOTIFY engineChanged)
    Q_PROPERTY(QString modelPath READ modelPath NOTIFY engineChanged)
    Q_PROPERTY(bool isSwitching READ isSwitching NOTIFY isSwitchingChanged)
    Q_PROPERTY(QString switchStatus READ switchStatus NOTIFY switchStatusChanged)
    // A model file is there but could not be loaded: damaged, cut short or not a model.
    Q_PROPERTY(bool hasUnusableModel READ hasUnusableModel NOTIFY statusChanged)

public:
    // Finds the model file to use, or nothing when none is installed.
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
    // The file the engine was built from; empty without an engine.
    QString modelPath() const { return m_modelPath; }
    bool isSwitching() const { return m_isSwitching; }
    // What a switch to another model is doing or why it did not happen; empty otherwise.
    QString switchStatus() const { return m_switchStatus; }
    bool hasUnusableModel() const { return m_hasUnusableModel; }

    // Engines are swapped only while this coordinator is free. Without one, at once.
    void setCaptureCoordinator(CaptureActivityCoordinator* coordinator);

    // Starts the one background load unless one runs or the engine is there.
    Q_INVOKABLE void loadModelIfNeeded();
    // Moves to the model the locator names now: loads it when there is no engine, else
    // builds it beside the engine in use and swaps when no capture runs. Asked again
    // while a load or switch runs, it follows up once that ends.
    Q_INVOKABLE void useLocatedModel();
    QCoro::Task<> shutdown() override;

signals:
    void statusChanged();
    void isLoadingChanged();
    void engineChanged();
    void isSwitchingChanged();
    void switchStatusChanged();
    // The coordinator was taken or freed, or the model shut down: what a switch that
    // waits for a free coordinator listens to.
    void captureGateChanged();

private:
    using EngineResult = Result<std::shared_ptr<WhisperEngine>, WhisperTranscriptionError>;

    QCoro::Task<> load();
    void finishLoad(const EngineResult& result, const QString& modelPath);
    QCoro::Task<> switchTo(QString modelPath);
    QCoro::Task<> waitForFreeCoordinator(QString modelName);
    void followUpPendingSwitch();
    void setStatus(const QString& status);
    void setLoading(bool loading);
    void setEngine(std::shared_ptr<WhisperEngine> engine, const QString& modelPath);
    void setSwitching(bool switching);
    void setSwitchStatus(const QString& status);

    ModelLocator m_locateModel;
    EngineFactory m_createEngine;
    QString m_status;
    bool m_isLoading = false;
    std::shared_ptr<WhisperEngine> m_engine;
    QString m_modelPath;
    QPointer<CaptureActivityCoordinator> m_coordinator;
    bool m_isSwitching = false;
    bool m_isSwitchPending = false;
    bool m_isShutDown = false;
    QString m_switchStatus;
    bool m_hasUnusableModel = false;
};

} // namespace quillvane
