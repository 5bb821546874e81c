#pragma once

#include <vector>

#include "model.h"
#include "stop.h"
#include "thread_pool.h"

namespace qvw {

constexpr int kSampleRate = 16000;
constexpr int kHop = 160;  // 10 ms per mel frame
constexpr int kFftSize = 400;

// Log-mel spectrogram, n_mels rows × frames columns (frames fastest). The audio
// is followed by 30 s of silence so that every window that starts inside it is
// complete; `frames` counts only the frames of the audio itself.
struct Mel {
    int n_mels = 0;
    int frames = 0;
    int columns = 0; // frames plus one window of padding
    std::vector<float> data;

    const float *row(int m) const { return data.data() + size_t(m) * size_t(columns); }
};

// Stops early, leaving the rest of the spectrogram undefined, when `stop` says so.
Mel computeMel(const float *samples, int n_samples, const std::vector<float> &filters, int n_mels, ThreadPool &pool,
               const StopCheck &stop = {});

} // namespace qvw
