#include "wav_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quillvane {
namespace {

constexpr int kTargetRate = 16000;
constexpr int kFormatPcm = 1;
constexpr int kFormatFloat = 3;
constexpr int kFormatExtensible = 0xfffe;
constexpr int kSincHalfWidth = 16; // taps each side at the lower rate

struct Format {
    int tag = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
};

uint32_t u32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t u16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

bool parseFormat(const uint8_t *p, uint32_t size, Format &f)
{
    if (size < 16)
        return false;
    f.tag = u16(p);
    f.channels = u16(p + 2);
    f.rate = int(u32(p + 4));
    f.bits = u16(p + 14);
    if (f.tag == kFormatExtensible && size >= 26)
        f.tag = u16(p + 24); // first two bytes of the sub-format GUID
    return true;
}

float sampleAt(const uint8_t *p, const Format &f)
{
    if (f.tag == kFormatFloat) {
        if (f.bits == 64) {
            double d;
            std::memcpy(&d, p, 8);
            return float(d);
        }
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    switch (f.bits) {
    case 8: return (float(p[0]) - 128.0f) / 128.0f;
    case 16: return float(int16_t(u16(p))) / 32768.0f;
    case 24: return float(int32_t(u32(p) << 8) >> 8) / 8388608.0f;
    default: return float(int32_t(u32(p))) / 2147483648.0f;
    }
}

bool supportedFormat(const Format &f)
{
    const bool pcm = f.tag == kFormatPcm && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
    const bool flt = f.tag == kFormatFloat && (f.bits == 32 || f.bits == 64);
    return (pcm || flt) && f.channels > 0 && f.channels <= 64 && f.rate >= 1000 && f.rate <= 768000;
}

double windowedSinc(double x, double halfWidth)
{
    if (std::fabs(x) >= halfWidth)
        return 0;
    const double sinc = x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    return sinc * 0.5 * (1 + std::cos(M_PI * x / halfWidth));
}

} // namespace

std::vector<float> mixToMono(const std::vector<float> &interleaved, int channels)
{
    std::vector<float> mono(interleaved.size() / size_t(channels));
    for (size_t i = 0; i < mono.size(); ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += interleaved[i * size_t(channels) + size_t(c)];
        mono[i] = sum / float(channels);
    }
    return mono;
}

std::vector<float> resample(const std::vector<float> &in, int fromRate, int toRate)
{
    if (fromRate == toRate)
        return in;
    const double ratio = double(toRate) / fromRate;
    const double cutoff = std::min(1.0, ratio); // relative to the input's Nyquist
    const double reach = kSincHalfWidth / cutoff;
    std::vector<float> out(size_t(std::floor(double(in.size()) * ratio)));
    for (size_t j = 0; j < out.size(); ++j) {
        const double centre = double(j) / ratio;
        const long first = std::max(0L, long(std::ceil(centre - reach)));
        const long last = std::min(long(in.size()) - 1, long(std::floor(centre + reach)));
        double sum = 0;
        for (long i = first; i <= last; ++i)
            sum += double(in[size_t(i)]) * cutoff * windowedSinc((double(i) - centre) * cutoff, kSincHalfWidth);
        out[j] = float(sum);
    }
    return out;
}

bool readWavAs16kMono(const std::string &path, std::vector<float> &samples, std::string &error)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) {
        error = "cannot read " + path;
        return false;
    }
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    Format format;
    const uint8_t *data = nullptr;
    size_t dataSize = 0;
    for (size_t pos = 12; pos + 8 <= bytes.size();) {
        const uint8_t *chunk = bytes.data() + pos;
        const size_t size = std::min<size_t>(u32(chunk + 4), bytes.size() - pos - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && !parseFormat(chunk + 8, uint32_t(size), format)) {
            error = "malformed format chunk";
            return false;
        }
        if (std::memcmp(chunk, "data", 4) == 0) {
            data = chunk + 8;
            dataSize = size;
        }
        pos += 8 + size + (size & 1);
    }
    if (!data || !supportedFormat(format)) {
        error = "unsupported WAV encoding (16/24/32-bit integer or float PCM expected)";
        return false;
    }
    const size_t frameBytes = size_t(format.bits / 8) * size_t(format.channels);
    std::vector<float> interleaved(dataSize / frameBytes * size_t(format.channels));
    for (size_t i = 0; i < interleaved.size(); ++i)
        interleaved[i] = sampleAt(data + i * size_t(format.bits / 8), format);
    samples = resample(mixToMono(interleaved, format.channels), format.rate, kTargetRate);
    return true;
}

} // namespace quillvane
