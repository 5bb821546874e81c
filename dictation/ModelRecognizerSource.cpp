#include "dictation/ModelRecognizerSource.h"

#include "engine/service/TranscriptionModel.h"

namespace quillvane {

namespace {

class EngineRecognizer : public Recognizer {
public:
    explicit EngineRecognizer(std::shared_ptr<WhisperEngine> engine)
        : m_engine(std::move(engine))
    {
    }

    QCoro::Task<Result<QString, WhisperTranscriptionError>> transcribe(std::vector<float> samples,
                                                                      std::stop_token stop) override
    {
        return m_engine->transcribe(std::move(samples), std::move(stop));
    }

private:
    std::shared_ptr<WhisperEngine> m_engine;
};

} // namespace

ModelRecognizerSource::ModelRecognizerSource(TranscriptionModel& model, QObject* parent)
    : RecognizerSource(parent)
    , m_model(model)
{
    connect(&m_model, &TranscriptionModel::statusChanged, this, &RecognizerSource::statusChanged);
    connect(&m_model, &TranscriptionModel::isLoadingChanged, this, &RecognizerSource::statusChanged);
    connect(&m_model, &TranscriptionModel::engineChanged, this, &RecognizerSource::statusChanged);
}

std::shared_ptr<Recognizer> ModelRecognizerSource::recognizer() const
{
    std::shared_ptr<WhisperEngine> engine = m_model.engine();
    return engine ? std::make_shared<EngineRecognizer>(std::move(engine)) : nullptr;
}

bool ModelRecognizerSource::isLoading() const
{
    return m_model.isLoading();
}

QString ModelRecognizerSource::status() const
{
    return m_model.status();
}

} // namespace quillvane
