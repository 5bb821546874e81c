#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "test_models.h"
#include "wav_reader.h"

namespace {

void put(std::vector<char> &b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(char((v >> (8 * i)) & 0xff));
}

// A WAV file with a chunk the reader must skip before the data.
std::vector<char> wav(int format, int channels, int rate, int bits, const std::vector<float> &interleaved)
{
    std::vector<char> data;
    for (float s : interleaved) {
        if (format == 3) {
            uint32_t u;
            std::memcpy(&u, &s, 4);
            put(data, u, 4);
        } else {
            put(data, uint32_t(int32_t(std::lround(s * 32767.0f))), 2);
        }
    }
    std::vector<char> b = {'R', 'I', 'F', 'F'};
    put(b, uint32_t(4 + 8 + 16 + 8 + 4 + 8 + data.size()), 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(b, 16, 4);
    put(b, uint32_t(format), 2);
    put(b, uint32_t(channels), 2);
    put(b, uint32_t(rate), 4);
    put(b, uint32_t(rate * channels * bits / 8), 4);
    put(b, uint32_t(channels * bits / 8), 2);
    put(b, uint32_t(bits), 2);
    b.insert(b.end(), {'L', 'I', 'S', 'T'});
    put(b, 4, 4);
    b.insert(b.end(), {'I', 'N', 'F', 'O', 'd', 'a', 't', 'a'});
    put(b, uint32_t(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Frequency estimated from the zero crossings.
double frequency(const std::vector<float> &s, int rate)
{
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i)
        crossings += (s[i - 1] < 0) != (s[i] < 0);
    return crossings / 2.0 / (double(s.size()) / rate);
}

TEST(WavReader, ReadsCommonEncodingsAs16kMono)
{
    const struct {
        const char *name;
        int format, channels, rate, bits;
    } cases[] = {
        {"16-bit stereo 44.1 kHz", 1, 2, 44100, 16},
        {"float mono 16 kHz", 3, 1, 16000, 32},
        {"float stereo 48 kHz", 3, 2, 48000, 32},
        {"16-bit mono 8 kHz", 1, 1, 8000, 16},
    };
    for (const auto &c : cases) {
        const double seconds = 1.5;
        std::vector<float> interleaved;
        for (int i = 0; i < int(seconds * c.rate); ++i)
            for (int ch = 0; ch < c.channels; ++ch) // the tone on the left, silence on the right
                interleaved.push_back(ch == 0 ? 0.5f * float(std::sin(2 * M_PI * 440.0 * i / c.rate)) : 0.0f);
        const std::string path = qvwtest::writeTemporary("in.wav", wav(c.format, c.channels, c.rate, c.bits, interleaved));
        std::vector<float> samples;
        std::string error;
        ASSERT_TRUE(quillvane::readWavAs16kMono(path, samples, error)) << c.name << ": " << error;
        EXPECT_NEAR(double(samples.size()), seconds * 16000, 2) << c.name;
        EXPECT_NEAR(frequency(samples, 16000), 440.0, 3.0) << c.name;
        const float peak = *std::max_element(samples.begin() + 1000, samples.end() - 1000);
        EXPECT_NEAR(peak, 0.5f / float(c.channels), 0.02f) << c.name;
    }
}

TEST(WavReader, RejectsWhatItCannotRead)
{
    std::vector<float> samples;
    std::string error;
    EXPECT_FALSE(quillvane::readWavAs16kMono("/nonexistent.wav", samples, error));
    EXPECT_FALSE(quillvane::readWavAs16kMono(qvwtest::writeTemporary("text.wav", {'h', 'i'}), samples, error));
    std::vector<char> alaw = wav(6, 1, 8000, 8, std::vector<float>(100));
    EXPECT_FALSE(quillvane::readWavAs16kMono(qvwtest::writeTemporary("alaw.wav", alaw), samples, error));
    EXPECT_FALSE(error.empty());
}

} // namespace
