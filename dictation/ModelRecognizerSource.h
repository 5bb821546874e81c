#pragma once

#include "dictation/Recognizer.h"

namespace quillvane {

class TranscriptionModel;

// The application's one engine, from the transcription model, as push-to-talk's
// recognizer.
class ModelRecognizerSource : public RecognizerSource {
    Q_OBJECT

public:
    explicit ModelRecognizerSource(TranscriptionModel& model, QObject* parent = nullptr);

    std::shared_ptr<Recognizer> recognizer() const override;
    bool isLoading() const override;
    QString status() const override;

private:
    TranscriptionModel& m_model;
};

} // namespace quillvane
