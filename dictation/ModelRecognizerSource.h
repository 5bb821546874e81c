#pragma once

#include "dictation/Recognizer.h"

#include <QPointer>

namespace quillvane {

class RecognitionSettings;
class TranscriptionModel;

// The application's one engine, from the transcription model, as push-to-talk's
// recognizer: each pass with the user's languages and words as they are when it starts.
class ModelRecognizerSource : public RecognizerSource {
    Q_OBJECT

public:
    // Without settings, every pass detects its language among all and has no prompt.
    explicit ModelRecognizerSource(TranscriptionModel& model, const RecognitionSettings* settings = nullptr,
                                   QObject* parent = nullptr);

    std::shared_ptr<Recognizer> recognizer() const override;
    bool isLoading() const override;
    QString status() const override;

private:
    TranscriptionModel& m_model;
    QPointer<const RecognitionSettings> m_settings;
};

} // namespace quillvane
