#pragma once

#include <string>
#include <vector>

namespace quillvane {

// Reads a RIFF/WAVE file of 8/16/24/32-bit integer or 32/64-bit float PCM,
// any rate and channel count, and returns 16 kHz mono samples. Returns false
// with a reason in `error` for anything else.
bool readWavAs16kMono(const std::string &path, std::vector<float> &samples, std::string &error);

// Averages interleaved channels, then resamples with a windowed-sinc filter
// whose cut-off follows the lower of the two rates.
std::vector<float> mixToMono(const std::vector<float> &interleaved, int channels);
std::vector<float> resample(const std::vector<float> &in, int fromRate, int toRate);

} // namespace quillvane
