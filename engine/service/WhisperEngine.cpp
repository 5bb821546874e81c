#include "engine/service/WhisperEngine.h"

#include "engine/service/RecognitionParameters.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>
#include <utility>
#include <unistd.h>

namespace quillvane {

WhisperContextHandle::~WhisperContextHandle()
{
    whisper_free(pointer);
}

Result<std::shared_ptr<WhisperEngine>, WhisperTranscriptionError> WhisperEngine::create(const QString& modelPath)
{
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = true;
    whisper_context* context = whisper_init_from_file_with_params(QFile::encodeName(modelPath).constData(), params);
    if (!context)
        return WhisperTranscriptionError::modelCouldNotLoad(modelPath);
    return std::shared_ptr<WhisperEngine>(new WhisperEngine(std::make_shared<WhisperContextHandle>(context)));
}

WhisperEngine::WhisperEngine(std::shared_ptr<WhisperContextHandle> handle)
    : m_handle(std::move(handle))
    , m_isMultilingual(whisper_is_multilingual(m_handle->pointer) != 0)
    , m_promptTokenBudget(quillvane::promptTokenBudget(m_handle->pointer))
{
    m_executor.setMaxThreadCount(1);
    // The worker lives as long as the engine, so the context never moves between
    // threads mid-life and calls start without a thread start-up.
    m_executor.setExpiryTimeout(-1);
}

WhisperEngine::~WhisperEngine()
{
    m_executor.waitForDone();
}

QCoro::Task<Result<RecognizedText, WhisperTranscriptionError>> WhisperEngine::recognize(std::vector<float> samples,
                                                                                       RecognitionOptions options,
                                                                                       std::stop_token stop)
{
    if (samples.empty())
        co_return RecognizedText {};
    // Holding the engine here, on the caller's thread, keeps the last release of it
    // off the executor, which cannot wait for itself.
    const std::shared_ptr<WhisperEngine> self = shared_from_this();
    // The future is a named local: GCC 12 mishandles lambda temporaries inside co_await.
    QFuture<Result<RecognizedText, WhisperTranscriptionError>> recognising =
        QtConcurrent::run(&m_executor, &WhisperEngine::recognizeOnExecutor, this, std::move(samples),
                          std::move(options), std::move(stop));
    co_await recognising;
    co_return recognising.result();
}

QCoro::Task<Result<QString, WhisperTranscriptionError>> WhisperEngine::transcribe(std::vector<float> samples,
                                                                                  std::stop_token stop)
{
    QCoro::Task<Result<RecognizedText, WhisperTranscriptionError>> recognising =
        recognize(std::move(samples), {}, std::move(stop));
    const Result<RecognizedText, WhisperTranscriptionError> recognized = co_await recognising;
    if (!recognized)
        co_return recognized.error();
    co_return recognized.value().text;
}

QCoro::Task<> WhisperEngine::close()
{
    const std::shared_ptr<WhisperEngine> self = shared_from_this();
    QFuture<void> closing = QtConcurrent::run(&m_executor, &WhisperEngine::closeOnExecutor, this);
    co_await closing;
}

void WhisperEngine::closeOnExecutor()
{
    std::shared_ptr<WhisperContextHandle> closing;
    {
        const std::lock_guard lock(m_handleMutex);
        closing = std::exchange(m_handle, nullptr);
    }
}

std::shared_ptr<WhisperContextHandle> WhisperEngine::handle() const
{
    const std::lock_guard lock(m_handleMutex);
    return m_handle;
}

std::optional<int> WhisperEngine::countTokens(const QString& text) const
{
    const std::shared_ptr<WhisperContextHandle> context = handle();
    const auto tokens = context ? promptTokensOf(context->pointer, text) : std::nullopt;
    return tokens ? std::optional(static_cast<int>(tokens->size())) : std::nullopt;
}

Result<RecognizedText, WhisperTranscriptionError> WhisperEngine::recognizeOnExecutor(
    const std::vector<float>& samples, const RecognitionOptions& options, const std::stop_token& stop)
{
    const std::shared_ptr<WhisperContextHandle> context = handle();
    if (!context)
        return WhisperTranscriptionError::engineClosed();
    if (stop.stop_requested())
        return WhisperTranscriptionError::transcriptionFailed();
    // The library counts samples in an int; a longer buffer would be cut silently.
    if (samples.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return WhisperTranscriptionError::transcriptionFailed();

    if (!m_pass.prepare(context->pointer, samples, options))
        return WhisperTranscriptionError::transcriptionFailed();
    whisper_full_params params = m_pass.params();
    std::stop_token token = stop;
    params.abort_callback = [](void* data) { return static_cast<std::stop_token*>(data)->stop_requested(); };
    params.abort_callback_user_data = &token;
    if (whisper_full(context->pointer, params, samples.data(), static_cast<int>(samples.size())) != 0)
        return WhisperTranscriptionError::transcriptionFailed();

    QStringList segments;
    const int count = whisper_full_n_segments(context->pointer);
    for (int i = 0; i < count; ++i)
        segments << QString::fromUtf8(whisper_full_get_segment_text(context->pointer, i));
    const char* language = whisper_lang_str(whisper_full_lang_id(context->pointer));
    return RecognizedText {cleanedTranscript(segments), language ? QString::fromLatin1(language) : QString()};
}

QString WhisperEngine::cleanedTranscript(const QStringList& segmentTexts)
{
    QStringList kept;
    for (QString text : segmentTexts) {
        text.replace(QStringLiteral("[BLANK_AUDIO]"), QStringLiteral(" "));
        const QString collapsed = text.simplified();
        if (!collapsed.isEmpty())
            kept << collapsed;
    }
    return kept.join(QLatin1Char(' '));
}

whisper_full_params WhisperEngine::recognitionParameters()
{
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = recognitionThreadCount(static_cast<int>(::sysconf(_SC_NPROCESSORS_CONF)));
    params.no_context = true;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.language = nullptr;
    return params;
}

QStringList WhisperEngine::languageCodes()
{
    QStringList codes;
    for (int id = 0; id <= whisper_lang_max_id(); ++id)
        codes << QString::fromLatin1(whisper_lang_str(id));
    return codes;
}

int WhisperEngine::recognitionThreadCount(int processorCount)
{
    return std::min(std::max(processorCount - 2, 1), 8);
}

} // namespace quillvane
