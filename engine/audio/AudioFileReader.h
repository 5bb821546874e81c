#pragma once

#include "core/Result.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quillvane {

// Why an audio file gave no samples. The caller turns these into words.
enum class AudioFileError {
    notFound,
    accessDenied,
    isDirectory,
    // A pipe, device or socket: refused before reading, since reading one may never end.
    notRegularFile,
    // The system could not open or read it.
    unreadable,
    notAudio,
    // Recognised, but its header or stream cannot be decoded: damaged, cut short, or in
    // an encoding libsndfile lacks. libsndfile reports these alike, so they stay one.
    undecodable,
    // Outside audioFileMinimumRate..audioFileMaximumRate.
    unsupportedSampleRate,
    // More samples at the requested rate than the caller said it can take.
    tooLong,
    outOfMemory,
};

// Rates of real recordings, from telephony to high-resolution studio files. The bounds
// also keep the resampler's ratio sane: a file claiming 1 Hz would grow 16,000-fold.
inline constexpr int audioFileMinimumRate = 1000;
inline constexpr int audioFileMaximumRate = 768000;

// Reads any format libsndfile knows (WAV, FLAC, Ogg Vorbis and Opus, MP3, AIFF and more)
// and returns its channels averaged to mono at `sampleRate`. Decodes, mixes and resamples
// a block at a time: besides the result it holds only a block's worth of samples.
// Refuses, before decoding, a file whose length at `sampleRate` exceeds `maxSamples`.
[[nodiscard]] Result<std::vector<float>, AudioFileError> readMonoAudioFile(const std::string& path, int sampleRate,
                                                                           std::size_t maxSamples);

// The same for a file already in memory.
[[nodiscard]] Result<std::vector<float>, AudioFileError> readMonoAudioBytes(std::span<const std::byte> bytes,
                                                                            int sampleRate, std::size_t maxSamples);

} // namespace quillvane
