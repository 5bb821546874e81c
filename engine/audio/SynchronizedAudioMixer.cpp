#include "engine/audio/SynchronizedAudioMixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quillvane {

namespace {

// Averages one position of both sources; a NaN sum is heard as full scale rather than
// passed on to recognition.
float mixedSample(float system, float microphone)
{
    const float average = (system + microphone) * 0.5f;
    if (std::isnan(average)) {
        return 1.0f;
    }
    return std::clamp(average, -1.0f, 1.0f);
}

} // namespace

SynchronizedAudioMixer::SynchronizedAudioMixer(std::int64_t capacity,
                                               std::int64_t boundaryTolerance)
    : m_capacity(capacity), m_boundaryTolerance(boundaryTolerance)
{
}

Result<AudioBlocks, SynchronizedAudioMixer::Failure> SynchronizedAudioMixer::append(
    std::span<const float> samples, std::int64_t start, Source source)
{
    if (samples.empty()) {
        return AudioBlocks{};
    }
    const auto count = static_cast<std::int64_t>(samples.size());
    if (start < 0 || count > std::numeric_limits<std::int64_t>::max() - start) {
        return Failure::invalidTimestamp;
    }
    std::optional<std::int64_t>& sourceEnd = end(source);
    // The clock makes a source contiguous; one frame of rounding is all it may be off.
    if (sourceEnd && std::abs(start - *sourceEnd) >= 2) {
        return Failure::sourcesOutOfSync;
    }
    segments(source).push_back(Segment{start, std::vector<float>(samples.begin(), samples.end())});
    sourceEnd = start + count;
    m_maximumBufferedSamples =
        std::max(m_maximumBufferedSamples,
                 pendingSampleCount(Source::system) + pendingSampleCount(Source::microphone));
    if (runsAheadOfCapacity(m_system) || runsAheadOfCapacity(m_microphone)) {
        return Failure::sourcesOutOfSync;
    }
    if (!placeCursor()) {
        return Failure::sourcesOutOfSync;
    }
    if (!m_systemEnd || !m_microphoneEnd) {
        return AudioBlocks{};
    }
    return mix(std::min(*m_systemEnd, *m_microphoneEnd));
}

Result<AudioBlocks, SynchronizedAudioMixer::Failure> SynchronizedAudioMixer::finish()
{
    if (m_systemEnd && m_microphoneEnd) {
        if (std::abs(*m_systemEnd - *m_microphoneEnd) > m_boundaryTolerance) {
            return Failure::sourcesOutOfSync;
        }
        return mix(std::max(*m_systemEnd, *m_microphoneEnd));
    }
    if (m_system.empty() && m_microphone.empty()) {
        return AudioBlocks{};
    }
    // Only one source ever delivered.
    return Failure::sourcesOutOfSync;
}

std::int64_t SynchronizedAudioMixer::pendingSampleCount(Source source) const
{
    std::int64_t total = 0;
    for (const Segment& segment : segments(source)) {
        total += static_cast<std::int64_t>(segment.samples.size());
    }
    return total;
}

std::vector<SynchronizedAudioMixer::Segment>& SynchronizedAudioMixer::segments(Source source)
{
    return source == Source::system ? m_system : m_microphone;
}

const std::vector<SynchronizedAudioMixer::Segment>& SynchronizedAudioMixer::segments(
    Source source) const
{
    return source == Source::system ? m_system : m_microphone;
}

std::optional<std::int64_t>& SynchronizedAudioMixer::end(Source source)
{
    return source == Source::system ? m_systemEnd : m_microphoneEnd;
}

bool SynchronizedAudioMixer::runsAheadOfCapacity(const std::vector<Segment>& list) const
{
    if (list.empty()) {
        return false;
    }
    const std::int64_t from =
        m_cursor ? std::max(list.front().start, *m_cursor) : list.front().start;
    return list.back().end() - from > m_capacity;
}

bool SynchronizedAudioMixer::placeCursor()
{
    if (m_cursor || m_system.empty() || m_microphone.empty()) {
        return true;
    }
    const std::int64_t systemStart = m_system.front().start;
    const std::int64_t microphoneStart = m_microphone.front().start;
    if (std::abs(systemStart - microphoneStart) > m_boundaryTolerance) {
        return false;
    }
    m_cursor = std::min(systemStart, microphoneStart);
    return true;
}

float SynchronizedAudioMixer::sampleAt(const std::vector<Segment>& list, std::int64_t position)
{
    for (const Segment& segment : list) {
        if (segment.start <= position && position < segment.end()) {
            return segment.samples[static_cast<std::size_t>(position - segment.start)];
        }
    }
    ++m_boundaryPaddingSamples;
    return 0.0f;
}

AudioBlocks SynchronizedAudioMixer::mix(std::int64_t target)
{
    AudioBlocks blocks;
    if (!m_cursor) {
        return blocks;
    }
    std::int64_t& cursor = *m_cursor;
    while (cursor < target) {
        const std::int64_t blockEnd = std::min(cursor + blockSampleCount, target);
        std::vector<float> block;
        block.reserve(static_cast<std::size_t>(blockEnd - cursor));
        for (std::int64_t position = cursor; position < blockEnd; ++position) {
            const float system = sampleAt(m_system, position);
            const float microphone = sampleAt(m_microphone, position);
            block.push_back(mixedSample(system, microphone));
        }
        blocks.push_back(std::move(block));
        m_emittedSamples += blockEnd - cursor;
        cursor = blockEnd;
    }
    pruneMixedSegments();
    return blocks;
}

void SynchronizedAudioMixer::pruneMixedSegments()
{
    const std::int64_t cursor = *m_cursor;
    const auto isMixed = [cursor](const Segment& segment) { return segment.end() <= cursor; };
    std::erase_if(m_system, isMixed);
    std::erase_if(m_microphone, isMixed);
}

} // namespace quillvane
