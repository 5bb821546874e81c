#pragma once

#include "engine/service/RecognitionOptions.h"

#include <QString>

#include <whisper.h>

#include <optional>
#include <vector>

namespace quillvane {

// The model's tokens of UTF-8 text, as a prompt is split; none when the library refuses it.
std::optional<std::vector<whisper_token>> promptTokensOf(whisper_context* context, const QString& text);
// The most tokens of a prompt the library reads on that model; it drops the beginning of
// a longer one.
int promptTokenBudget(whisper_context* context);

// One pass's parameters: the application's (WhisperEngine::recognitionParameters) with the
// user's options. The parameters point into this object and hold until the next prepare;
// the last prompt's tokens are kept, since most passes repeat it.
class RecognitionParameters {
public:
    // False when the options name a language the library does not know, or when the
    // detection pass that keeps a whisper.cpp build to the allowed languages fails.
    [[nodiscard]] bool prepare(whisper_context* context, const std::vector<float>& samples,
                               const RecognitionOptions& options);
    whisper_full_params& params() { return m_params; }

private:
    whisper_full_params m_params {};
    std::vector<int> m_allowedLanguages;
    QString m_promptText;
    std::vector<whisper_token> m_promptTokens;
};

} // namespace quillvane
