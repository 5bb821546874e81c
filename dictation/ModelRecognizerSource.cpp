#include "dictation/ModelRecognizerSource.h"

#include "engine/service/RecognitionSettings.h"
#include "engine/service/TranscriptionModel.h"

namespace quillvane {

namespace {

class EngineRecognizer : public Recognizer {
public:
    EngineRecognizer(std::shared_ptr<WhisperEngine> engine, QPointer<const RecognitionSettings> settings)
        : m_engine(std::move(engine))
        , m_settings(std::move(settings))
    {
    }

    QCoro::Task<Result<RecognizedText, WhisperTranscriptionError>> transcribe(std::vector<float> samples,
                                                                             std::stop_token stop) override
    {
        RecognitionOptions options = m_settings ? m_settings->options(*m_engine) : RecognitionOptions {};
        return m_engine->recognize(std::move(samples), std::move(options), std::move(stop));
    }

private:
    std::shared_ptr<WhisperEngine> m_engine;
    QPointer<const RecognitionSettings> m_settings;
};

} // namespace

ModelRecognizerSource::ModelRecognizerSource(TranscriptionModel& model, const RecognitionSettings* settings,
                                             QObject* parent)
    : RecognizerSource(parent)
    , m_model(model)
    , m_settings(settings)
{
    connect(&m_model, &TranscriptionModel::statusChanged, this, &RecognizerSource::statusChanged);
    connect(&m_model, &TranscriptionModel::isLoadingChanged, this, &RecognizerSource::statusChanged);
    connect(&m_model, &TranscriptionModel::engineChanged, this, &RecognizerSource::statusChanged);
}

std::shared_ptr<Recognizer> ModelRecognizerSource::recognizer() const
{
    std::shared_ptr<WhisperEngine> engine = m_model.engine();
    return engine ? std::make_shared<EngineRecognizer>(std::move(engine), m_settings) : nullptr;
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
