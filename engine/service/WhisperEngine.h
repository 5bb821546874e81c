#pragma once

#include "core/Result.h"
#include "engine/service/RecognitionOptions.h"
#include "engine/service/RecognitionParameters.h"
#include "engine/service/WhisperTranscriptionError.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <whisper.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace quillvane {

// Owns one recognition context and frees it exactly once, when the last
// reference goes: a running transcription keeps its own reference.
class WhisperContextHandle {
public:
    explicit WhisperContextHandle(whisper_context* pointer) : pointer(pointer) {}
    ~WhisperContextHandle();
    WhisperContextHandle(const WhisperContextHandle&) = delete;
    WhisperContextHandle& operator=(const WhisperContextHandle&) = delete;

    whisper_context* const pointer;
};

// Turns 16 kHz mono float samples into text. Both capture modes share one engine;
// its calls run one at a time on the engine's own worker thread, and callers on the
// main thread await them.
class WhisperEngine : public std::enable_shared_from_this<WhisperEngine> {
public:
    // Reads the whole model: slow, so call it off the main thread.
    [[nodiscard]] static Result<std::shared_ptr<WhisperEngine>, WhisperTranscriptionError> create(
        const QString& modelPath);
    ~WhisperEngine();

    // Empty samples give empty text at once, even after close(). A stop requested
    // through `stop` (queued or running) ends the call early, between two steps of
    // the library (an encoder layer or a token), with transcriptionFailed; the engine
    // then goes on with the next call.
    [[nodiscard]] QCoro::Task<Result<RecognizedText, WhisperTranscriptionError>> recognize(
        std::vector<float> samples, RecognitionOptions options, std::stop_token stop = {});
    // The text alone, with the language detected and no prompt.
    [[nodiscard]] QCoro::Task<Result<QString, WhisperTranscriptionError>> transcribe(
        std::vector<float> samples, std::stop_token stop = {});
    // Later transcriptions fail with engineClosed; a running one finishes first.
    QCoro::Task<> close();

    // The recognised text of the segments, with blank-audio markers removed and
    // whitespace collapsed to single spaces.
    static QString cleanedTranscript(const QStringList& segmentTexts);
    // Worker threads for recognition: two fewer than the machine's processors,
    // between one and eight.
    static int recognitionThreadCount(int processorCount);
    // The library's greedy defaults with this machine's thread count, no text carried
    // between calls, nothing printed, and the language detected on every call.
    static whisper_full_params recognitionParameters();
    // Every language code the library knows, in the order of its ids.
    static QStringList languageCodes();

    // An English-only model recognises English whatever the options say.
    bool isMultilingual() const { return m_isMultilingual; }
    // The most tokens a prompt holds; the library drops the beginning of a longer one.
    int promptTokenBudget() const { return m_promptTokenBudget; }
    // The model's tokens in the text, as a prompt is split; none once closed. Safe on
    // any thread: the vocabulary does not change while a pass runs.
    std::optional<int> countTokens(const QString& text) const;

private:
    explicit WhisperEngine(std::shared_ptr<WhisperContextHandle> handle);
    std::shared_ptr<WhisperContextHandle> handle() const;
    Result<RecognizedText, WhisperTranscriptionError> recognizeOnExecutor(const std::vector<float>& samples,
                                                                          const RecognitionOptions& options,
                                                                          const std::stop_token& stop);
    void closeOnExecutor();

    // Released on the executor; counting tokens holds it for a moment on another thread.
    mutable std::mutex m_handleMutex;
    std::shared_ptr<WhisperContextHandle> m_handle;
    const bool m_isMultilingual;
    const int m_promptTokenBudget;
    // Executor only.
    RecognitionParameters m_pass;
    QThreadPool m_executor;
};

} // namespace quillvane
