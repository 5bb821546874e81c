#include "longform/ChunkRecognizer.h"

#include "engine/service/RecognitionSettings.h"
#include "engine/service/TranscriptionModel.h"

namespace quillvane {
namespace {

class EngineChunkRecognizer final : public ChunkRecognizer {
public:
    EngineChunkRecognizer(std::shared_ptr<WhisperEngine> engine, QPointer<const RecognitionSettings> settings)
        : m_engine(std::move(engine))
        , m_settings(std::move(settings))
    {
    }

    QCoro::Task<Result<QString, WhisperTranscriptionError>> transcribe(std::vector<float> samples) override
    {
        RecognitionOptions options = m_settings ? m_settings->options(*m_engine) : RecognitionOptions {};
        QCoro::Task<Result<RecognizedText, WhisperTranscriptionError>> recognizing =
            m_engine->recognize(std::move(samples), std::move(options));
        const Result<RecognizedText, WhisperTranscriptionError> recognized = co_await recognizing;
        if (!recognized)
            co_return recognized.error();
        co_return recognized.value().text;
    }

private:
    std::shared_ptr<WhisperEngine> m_engine;
    QPointer<const RecognitionSettings> m_settings;
};

} // namespace

ModelChunkRecognizerSource::ModelChunkRecognizerSource(TranscriptionModel& model,
                                                       const RecognitionSettings* settings, QObject* parent)
    : ChunkRecognizerSource(parent)
    , m_model(model)
    , m_settings(settings)
{
    connect(&model, &TranscriptionModel::engineChanged, this, &ChunkRecognizerSource::recognizerChanged);
}

std::shared_ptr<ChunkRecognizer> ModelChunkRecognizerSource::recognizer() const
{
    std::shared_ptr<WhisperEngine> engine = m_model.engine();
    if (!engine)
        return nullptr;
    return std::make_shared<EngineChunkRecognizer>(std::move(engine), m_settings);
}

} // namespace quillvane
