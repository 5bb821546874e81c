#include "engine/audio/ResampledAudioClock.h"

#include "engine/audio/RecognitionAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quillvane {

namespace {

bool sumOverflows(std::int64_t start, std::int64_t count)
{
    return count > std::numeric_limits<std::int64_t>::max() - start;
}

// A non-negative frame position whose span of count frames still fits 64 bits.
std::optional<std::int64_t> framePosition(double seconds, double rate, std::int64_t count)
{
    const auto position = roundedToInt64(seconds * rate);
    if (!position || *position < 0 || sumOverflows(*position, count)) {
        return std::nullopt;
    }
    return position;
}

} // namespace

Result<std::int64_t, ResampledAudioClock::Failure> ResampledAudioClock::outputStartFrame(
    std::int64_t inputFrameCount, std::int64_t outputFrameCount, double presentationSeconds,
    double inputSampleRate)
{
    if (!std::isfinite(presentationSeconds) || !std::isfinite(inputSampleRate) ||
        !(inputSampleRate > 0) || inputFrameCount < 1 || outputFrameCount < 1) {
        return Failure::invalidTiming;
    }
    const auto inputPosition = framePosition(presentationSeconds, inputSampleRate, inputFrameCount);
    const auto timestampPosition = framePosition(
        presentationSeconds, static_cast<double>(recognitionSampleRate), outputFrameCount);
    if (!inputPosition || !timestampPosition) {
        return Failure::invalidTiming;
    }
    // A source keeps one rate for the whole epoch.
    if (m_inputRate && *m_inputRate != inputSampleRate) {
        return Failure::invalidTiming;
    }
    // One input frame of rounding is allowed; more means skipped or repeated input.
    if (m_nextInputFrame && std::abs(*inputPosition - *m_nextInputFrame) > 1) {
        return Failure::discontinuity;
    }
    const std::int64_t start = m_nextOutputFrame.value_or(*timestampPosition);
    m_maximumOffsetSamples =
        std::max(m_maximumOffsetSamples, std::abs(start - *timestampPosition));
    if (m_maximumOffsetSamples > maximumDriftSamples || sumOverflows(start, outputFrameCount)) {
        return Failure::discontinuity;
    }
    m_inputRate = inputSampleRate;
    m_nextInputFrame = *inputPosition + inputFrameCount;
    m_nextOutputFrame = start + outputFrameCount;
    return start;
}

} // namespace quillvane
