#include "longform/ChunkRecognizer.h"

#include "engine/service/TranscriptionModel.h"

namespace quillvane {
namespace {

class EngineChunkRecognizer final : public ChunkRecognizer {
public:
    explicit EngineChunkRecognizer(std::shared_ptr<WhisperEngine> engine) : m_engine(std::move(engine)) {}

    QCoro::Task<Result<QString, WhisperTranscriptionError>> transcribe(std::vector<float> samples) override
    {
        return m_engine->transcribe(std::move(samples));
    }

private:
    std::shared_ptr<WhisperEngine> m_engine;
};

} // namespace

ModelChunkRecognizerSource::ModelChunkRecognizerSource(TranscriptionModel& model, QObject* parent)
    : ChunkRecognizerSource(parent)
    , m_model(model)
{
    connect(&model, &TranscriptionModel::engineChanged, this, &ChunkRecognizerSource::recognizerChanged);
}

std::shared_ptr<ChunkRecognizer> ModelChunkRecognizerSource::recognizer() const
{
    std::shared_ptr<WhisperEngine> engine = m_model.engine();
    if (!engine)
        return nullptr;
    return std::make_shared<EngineChunkRecognizer>(std::move(engine));
}

} // namespace quillvane
