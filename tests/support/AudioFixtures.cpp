#include "tests/support/AudioFixtures.h"

#include <sndfile.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>
#include <stdlib.h>

namespace quillvane::testing {

TemporaryFolder::TemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quillvane-audio-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<float> toneOnFirstChannel(int channels, int rate, double seconds, double frequency, float amplitude)
{
    const auto frames = std::size_t(std::lround(seconds * rate));
    std::vector<float> interleaved(frames * std::size_t(channels), 0.0f);
    for (std::size_t i = 0; i < frames; ++i)
        interleaved[i * std::size_t(channels)] =
            amplitude * float(std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    return interleaved;
}

bool writeAudioFile(const std::string& path, int format, int rate, int channels, const std::vector<float>& interleaved)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t frames = sf_count_t(interleaved.size()) / channels;
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

std::vector<std::byte> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i)
        bytes[i] = std::byte(chars[i]);
    return bytes;
}

void writeBytes(const std::string& path, const std::vector<std::byte>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

double toneAmplitude(const std::vector<float>& samples, int rate, double frequency, double margin)
{
    const auto skip = std::size_t(margin * rate);
    if (samples.size() <= 2 * skip)
        return 0;
    std::complex<double> sum;
    for (std::size_t i = skip; i < samples.size() - skip; ++i)
        sum += double(samples[i]) * std::polar(1.0, -2 * std::numbers::pi * frequency * double(i) / rate);
    return 2 * std::abs(sum) / double(samples.size() - 2 * skip);
}

} // namespace quillvane::testing
