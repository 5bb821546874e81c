#pragma once

#include "core/Result.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quillvane {

// Sample blocks handed out by the mixer, each at most blockSampleCount long.
using AudioBlocks = std::vector<std::vector<float>>;

// Merges two positioned sources (system audio and microphone) into one mono stream:
// once both have covered a stretch of the timeline it is averaged sample by sample and
// handed out in small blocks. A position only one source covers comes out at half
// level. Refuses sources that start or end too far apart or where one keeps arriving
// while the other does not. One owner serialises all calls; a new capture epoch takes
// a fresh mixer.
class SynchronizedAudioMixer {
public:
    enum class Source {
        system,
        microphone,
    };
    enum class Failure {
        invalidTimestamp,
        sourcesOutOfSync,
    };

    // 50 ms at 16 kHz keeps every delivered event small.
    static constexpr std::int64_t blockSampleCount = 800;

    // capacity: the most samples one source may run ahead of the mixing position (8 s).
    // boundaryTolerance: the largest distance between the sources' first positions and
    // between their final ends (0.25 s).
    explicit SynchronizedAudioMixer(std::int64_t capacity = 128000,
                                    std::int64_t boundaryTolerance = 4000);

    // Takes a buffer of one source starting at output position start and returns what
    // both sources now cover.
    [[nodiscard]] Result<AudioBlocks, Failure> append(std::span<const float> samples,
                                                           std::int64_t start, Source source);
    // Ends the epoch: mixes up to the later of the two ends, silence standing in for the
    // source that ended first.
    [[nodiscard]] Result<AudioBlocks, Failure> finish();

    [[nodiscard]] std::int64_t emittedSamples() const { return m_emittedSamples; }
    // (output position, source) pairs for which the source had no data.
    [[nodiscard]] std::int64_t boundaryPaddingSamples() const { return m_boundaryPaddingSamples; }
    [[nodiscard]] std::int64_t maximumBufferedSamples() const { return m_maximumBufferedSamples; }
    [[nodiscard]] std::optional<std::int64_t> cursor() const { return m_cursor; }
    [[nodiscard]] std::optional<std::int64_t> systemEnd() const { return m_systemEnd; }
    [[nodiscard]] std::optional<std::int64_t> microphoneEnd() const { return m_microphoneEnd; }
    [[nodiscard]] std::int64_t capacity() const { return m_capacity; }
    [[nodiscard]] std::int64_t boundaryTolerance() const { return m_boundaryTolerance; }
    // Samples of the source still held, in segments not yet wholly mixed.
    [[nodiscard]] std::int64_t pendingSampleCount(Source source) const;

private:
    struct Segment {
        std::int64_t start = 0;
        std::vector<float> samples;

        [[nodiscard]] std::int64_t end() const
        {
            return start + static_cast<std::int64_t>(samples.size());
        }
    };

    [[nodiscard]] std::vector<Segment>& segments(Source source);
    [[nodiscard]] const std::vector<Segment>& segments(Source source) const;
    [[nodiscard]] std::optional<std::int64_t>& end(Source source);
    [[nodiscard]] bool runsAheadOfCapacity(const std::vector<Segment>& list) const;
    [[nodiscard]] bool placeCursor();
    [[nodiscard]] float sampleAt(const std::vector<Segment>& list, std::int64_t position);
    [[nodiscard]] AudioBlocks mix(std::int64_t target);
    void pruneMixedSegments();

    std::int64_t m_emittedSamples = 0;
    std::int64_t m_boundaryPaddingSamples = 0;
    std::int64_t m_maximumBufferedSamples = 0;
    std::vector<Segment> m_system;
    std::vector<Segment> m_microphone;
    std::optional<std::int64_t> m_cursor;
    std::optional<std::int64_t> m_systemEnd;
    std::optional<std::int64_t> m_microphoneEnd;
    std::int64_t m_capacity;
    std::int64_t m_boundaryTolerance;
};

} // namespace quillvane
