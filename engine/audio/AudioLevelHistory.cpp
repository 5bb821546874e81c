#include "engine/audio/AudioLevelHistory.h"

#include <algorithm>
#include <cmath>

namespace quillvane {

void AudioLevelHistory::append(std::span<const float> samples)
{
    for (const float sample : samples) {
        const double value = std::isfinite(sample) ? static_cast<double>(sample) : 0.0;
        m_power += value * value;
        if (++m_count == windowSampleCount) {
            completeWindow();
        }
    }
}

void AudioLevelHistory::reset()
{
    *this = AudioLevelHistory();
}

void AudioLevelHistory::completeWindow()
{
    const double rms = std::sqrt(m_power / static_cast<double>(windowSampleCount));
    std::shift_left(m_levels.begin(), m_levels.end(), 1);
    m_levels.back() = std::min(rms * gain, 1.0);
    m_power = 0;
    m_count = 0;
}

} // namespace quillvane
