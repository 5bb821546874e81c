#pragma once

#include <whisper.h>

#include <vector>

namespace quillvane {

// The likeliest of the language ids for the first 30 s of the samples, by the library's
// own detection pass over all languages (whisper_lang_auto_detect); -1 when none of the
// ids is a language or the pass fails. A whisper.cpp build uses it to keep detection to
// the user's languages, where our library restricts the pass it runs anyway.
int likeliestLanguageAmong(whisper_context* context, const std::vector<float>& samples, int threads,
                           const std::vector<int>& ids);

} // namespace quillvane
