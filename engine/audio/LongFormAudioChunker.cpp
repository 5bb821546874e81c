#include "engine/audio/LongFormAudioChunker.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace quillvane {

QString description(LongFormAudioChunkerError error)
{
    switch (error) {
    case LongFormAudioChunkerError::invalidConfiguration:
        return QStringLiteral("Audio chunk duration and sample rate must be positive.");
    case LongFormAudioChunkerError::alreadyFinished:
        return QStringLiteral("This Long-Form audio stream has already been finalized.");
    }
    return {};
}

Result<LongFormAudioChunker, LongFormAudioChunkerError> LongFormAudioChunker::create(
    double chunkDuration)
{
    if (!(chunkDuration > 0)) {
        return LongFormAudioChunkerError::invalidConfiguration;
    }
    const auto sampleCount =
        roundedToInt64(chunkDuration * static_cast<double>(recognitionSampleRate));
    if (!sampleCount || *sampleCount < 1) {
        return LongFormAudioChunkerError::invalidConfiguration;
    }
    LongFormAudioChunker chunker(chunkDuration, *sampleCount);
    // A count that fits 64 bits may still be more than memory can hold; that is a bad
    // duration too, not a reason to end the process.
    try {
        chunker.m_buffer.reserve(static_cast<std::size_t>(*sampleCount));
    } catch (const std::length_error&) {
        return LongFormAudioChunkerError::invalidConfiguration;
    } catch (const std::bad_alloc&) {
        return LongFormAudioChunkerError::invalidConfiguration;
    }
    return chunker;
}

LongFormAudioChunker::LongFormAudioChunker(double chunkDuration, std::int64_t chunkSampleCount)
    : m_chunkDuration(chunkDuration), m_chunkSampleCount(chunkSampleCount)
{
}

double LongFormAudioChunker::bufferedDuration() const
{
    return static_cast<double>(m_buffer.size()) / static_cast<double>(recognitionSampleRate);
}

std::size_t LongFormAudioChunker::fill(std::span<const float> samples)
{
    const auto room = static_cast<std::size_t>(m_chunkSampleCount) - m_buffer.size();
    const std::size_t take = std::min(samples.size(), room);
    m_buffer.insert(m_buffer.end(), samples.begin(), samples.begin() + take);
    return take;
}

bool LongFormAudioChunker::isBufferFull() const
{
    return static_cast<std::int64_t>(m_buffer.size()) == m_chunkSampleCount;
}

WhisperAudioChunk LongFormAudioChunker::copyChunk(bool isFinal) const
{
    return WhisperAudioChunk{m_nextSequence, m_buffer, isFinal};
}

void LongFormAudioChunker::chunkDelivered()
{
    ++m_nextSequence;
    m_buffer.clear();
}

void LongFormAudioChunker::deliveryFailed()
{
    m_isFinished = true;
    m_buffer.clear();
}

} // namespace quillvane
