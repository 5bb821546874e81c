#pragma once

#include "core/Result.h"
#include "engine/service/RecognitionOptions.h"
#include "engine/service/WhisperTranscriptionError.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <stop_token>
#include <vector>

namespace quillvane {

// The recognition engine as push-to-talk uses it: one call at a time on the engine's
// own thread, awaited on the main thread.
class Recognizer {
public:
    virtual ~Recognizer() = default;
    // Empty text when nothing was recognised, with the language it was recognised in. A
    // stop request lets the engine give up a pass whose result nobody wants any more.
    virtual QCoro::Task<Result<RecognizedText, WhisperTranscriptionError>> transcribe(std::vector<float> samples,
                                                                                     std::stop_token stop) = 0;
};

// Where the engine comes from: absent until the model is loaded.
class RecognizerSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual std::shared_ptr<Recognizer> recognizer() const = 0;
    virtual bool isLoading() const = 0;
    // The model's own status line.
    virtual QString status() const = 0;

signals:
    void statusChanged();
};

} // namespace quillvane
