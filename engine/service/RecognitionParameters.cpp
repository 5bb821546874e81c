#include "engine/service/RecognitionParameters.h"

#include "engine/service/LanguageProbe.h"
#include "engine/service/WhisperEngine.h"

#include <algorithm>
#include <cstddef>

namespace quillvane {

namespace {

std::vector<int> languageIds(const QStringList& codes)
{
    std::vector<int> ids;
    for (const QString& code : codes)
        if (const int id = whisper_lang_id(code.toUtf8().constData()); id >= 0)
            ids.push_back(id);
    return ids;
}

// Detection kept to the allowed languages: by our library itself, or, with whisper.cpp,
// by a detection pass of its own and then the pass in the likeliest allowed language.
bool restrictDetection(whisper_context* context, const std::vector<float>& samples, const std::vector<int>& allowed,
                       whisper_full_params& params)
{
#ifdef QUILLVANE_WHISPER_DETECT_LANGUAGE_IDS
    Q_UNUSED(context);
    Q_UNUSED(samples);
    params.detect_language_ids = allowed.data();
    params.detect_language_n_ids = static_cast<int>(allowed.size());
    return true;
#else
    const int chosen = likeliestLanguageAmong(context, samples, params.n_threads, allowed);
    params.language = chosen >= 0 ? whisper_lang_str(chosen) : nullptr;
    return chosen >= 0;
#endif
}

} // namespace

std::optional<std::vector<whisper_token>> promptTokensOf(whisper_context* context, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    // No token is shorter than a byte.
    std::vector<whisper_token> tokens(static_cast<std::size_t>(bytes.size()) + 1);
    const int count = whisper_tokenize(context, bytes.constData(), tokens.data(), static_cast<int>(tokens.size()));
    if (count < 0)
        return std::nullopt;
    tokens.resize(static_cast<std::size_t>(count));
    return tokens;
}

int promptTokenBudget(whisper_context* context)
{
    return std::min(whisper_n_text_ctx(context) / 2, WhisperEngine::recognitionParameters().n_max_text_ctx);
}

bool RecognitionParameters::prepare(whisper_context* context, const std::vector<float>& samples,
                                    const RecognitionOptions& options)
{
    m_params = WhisperEngine::recognitionParameters();
    m_params.translate = options.translate;
    m_allowedLanguages = languageIds(options.detectAmong);
    if (!options.language.isEmpty()) {
        // The library's own copy of the code outlives the pass.
        m_params.language = whisper_lang_str(whisper_lang_id(options.language.toUtf8().constData()));
        if (!m_params.language)
            return false;
    } else if (!m_allowedLanguages.empty() && !restrictDetection(context, samples, m_allowedLanguages, m_params)) {
        return false;
    }
    if (options.prompt != m_promptText) {
        m_promptTokens = promptTokensOf(context, options.prompt).value_or(std::vector<whisper_token> {});
        m_promptText = options.prompt;
    }
    m_params.prompt_tokens = m_promptTokens.empty() ? nullptr : m_promptTokens.data();
    m_params.prompt_n_tokens = static_cast<int>(m_promptTokens.size());
    return true;
}

} // namespace quillvane
