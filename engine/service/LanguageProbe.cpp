#include "engine/service/LanguageProbe.h"

#include <cstddef>

namespace quillvane {

int likeliestLanguageAmong(whisper_context* context, const std::vector<float>& samples, int threads,
                           const std::vector<int>& ids)
{
    if (whisper_pcm_to_mel(context, samples.data(), static_cast<int>(samples.size()), threads) != 0)
        return -1;
    std::vector<float> probabilities(static_cast<std::size_t>(whisper_lang_max_id()) + 1);
    if (whisper_lang_auto_detect(context, 0, threads, probabilities.data()) < 0)
        return -1;
    int best = -1;
    for (const int id : ids) {
        const bool known = id >= 0 && static_cast<std::size_t>(id) < probabilities.size();
        if (known && (best < 0 || probabilities[std::size_t(id)] > probabilities[std::size_t(best)]))
            best = id;
    }
    return best;
}

} // namespace quillvane
