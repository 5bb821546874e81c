#include "platform/linux/audio/CapturedSamples.h"

namespace quillvane {

void CapturedSamples::append(std::span<const float> samples)
{
    std::lock_guard lock(m_lock);
    if (!m_failure)
        m_samples.insert(m_samples.end(), samples.begin(), samples.end());
}

bool CapturedSamples::markGap()
{
    std::lock_guard lock(m_lock);
    if (m_failure)
        return false;
    m_failure = AudioCaptureError(AudioCaptureError::Kind::couldNotConvertInput);
    return true;
}

void CapturedSamples::reset()
{
    std::lock_guard lock(m_lock);
    m_samples.clear();
    m_failure.reset();
}

std::vector<float> CapturedSamples::samples() const
{
    std::lock_guard lock(m_lock);
    return m_samples;
}

std::size_t CapturedSamples::count() const
{
    std::lock_guard lock(m_lock);
    return m_samples.size();
}

std::optional<AudioCaptureError> CapturedSamples::failure() const
{
    std::lock_guard lock(m_lock);
    return m_failure;
}

} // namespace quillvane
