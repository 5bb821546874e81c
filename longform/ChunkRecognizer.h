#pragma once

#include "core/Result.h"
#include "engine/service/WhisperTranscriptionError.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace quillvane {

class RecognitionSettings;
class TranscriptionModel;
class WhisperEngine;

// What a recording needs of the engine: one chunk's samples to text.
class ChunkRecognizer {
public:
    virtual ~ChunkRecognizer() = default;
    virtual QCoro::Task<Result<QString, WhisperTranscriptionError>> transcribe(std::vector<float> samples) = 0;
};

// The engine a recording would start with: none until the model is loaded.
class ChunkRecognizerSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual std::shared_ptr<ChunkRecognizer> recognizer() const = 0;

signals:
    void recognizerChanged();
};

// The loaded model's engine; a recording keeps the engine it started with, and each
// chunk is recognised with the user's languages and words as they are then.
class ModelChunkRecognizerSource final : public ChunkRecognizerSource {
    Q_OBJECT

public:
    // Without settings, every chunk detects its language among all and has no prompt.
    explicit ModelChunkRecognizerSource(TranscriptionModel& model, const RecognitionSettings* settings = nullptr,
                                        QObject* parent = nullptr);
    std::shared_ptr<ChunkRecognizer> recognizer() const override;

private:
    TranscriptionModel& m_model;
    QPointer<const RecognitionSettings> m_settings;
};

} // namespace quillvane
