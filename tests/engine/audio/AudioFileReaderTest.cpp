#include "engine/audio/AudioFileReader.h"

#include "tests/support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

// Debian's libsndfile 1.2.0 leaks libvorbis's stream header state when it gives up on a
// malformed Vorbis stream, as the cut Ogg file below makes it do.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:vorbis_info_init\n";
}

namespace quillvane {

void PrintTo(AudioFileError error, std::ostream* out)
{
    *out << "AudioFileError(" << int(error) << ")";
}

} // namespace quillvane

namespace {

using quillvane::AudioFileError;
using namespace quillvane::testing;

constexpr int kRate = 16000;
constexpr double kTone = 440.0;
constexpr float kAmplitude = 0.5f;
constexpr std::size_t kNoLimit = SIZE_MAX;

// Formats, encodings, rates and channel counts a user may bring, each read back as one
// 440 Hz tone at 16 kHz mono. Coarse and lossy encodings shape the amplitude a little,
// and lossy codecs could pad or trim at the ends, hence their wider tolerances.
TEST(AudioFileReader, ReadsCommonFormatsAsMonoAtTheRequestedRate)
{
    const struct {
        const char* name;
        int format;
        int rate;
        int channels;
        double lengthTolerance; // samples at 16 kHz
        double amplitudeTolerance; // relative
    } cases[] = {
        {"WAV 16-bit stereo 44.1 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1, 0.001},
        {"WAV unsigned 8-bit mono 8 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, 1, 0.02},
        {"WAV 24-bit six channels 96 kHz", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 6, 1, 0.001},
        {"WAV float mono 16 kHz", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1, 0, 0.001},
        {"WAV double stereo 48 kHz", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 48000, 2, 1, 0.001},
        {"WAVE_FORMAT_EXTENSIBLE 32-bit four channels 22.05 kHz", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 22050, 4, 1,
         0.001},
        {"WAV A-law mono 8 kHz", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, 1, 1, 0.01},
        {"AIFF 16-bit stereo 32 kHz", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 32000, 2, 1, 0.001},
        {"FLAC 24-bit stereo 48 kHz", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 2, 1, 0.001},
        {"Ogg Vorbis stereo 44.1 kHz", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 160, 0.03},
        {"Ogg Opus mono 48 kHz", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1, 160, 0.03},
        {"MP3 stereo 44.1 kHz", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 160, 0.03},
    };
    const double seconds = 1.5;
    const TemporaryFolder folder;
    for (const auto& c : cases) {
        const std::string path = folder.file("in");
        ASSERT_TRUE(writeAudioFile(path, c.format, c.rate, c.channels,
                                   toneOnFirstChannel(c.channels, c.rate, seconds, kTone, kAmplitude)))
            << c.name;
        const auto read = quillvane::readMonoAudioFile(path, kRate, kNoLimit);
        ASSERT_TRUE(read) << c.name << ": " << ::testing::PrintToString(read.error());
        const std::vector<float>& samples = read.value();
        EXPECT_NEAR(double(samples.size()), seconds * kRate, c.lengthTolerance) << c.name;
        const double expected = kAmplitude / c.channels;
        EXPECT_NEAR(toneAmplitude(samples, kRate, kTone, 0.2), expected, expected * c.amplitudeTolerance) << c.name;

        const auto fromMemory = quillvane::readMonoAudioBytes(readBytes(path), kRate, kNoLimit);
        ASSERT_TRUE(fromMemory) << c.name;
        EXPECT_EQ(fromMemory.value(), samples) << c.name << ": memory and file readings differ";
    }
}

// The resampler's filter removes what the target rate cannot carry instead of folding it
// back into the speech band: a 10 kHz tone at 44.1 kHz has no place at 16 kHz.
TEST(AudioFileReader, FiltersOutWhatTheTargetRateCannotCarry)
{
    const TemporaryFolder folder;
    const std::string path = folder.file("high.wav");
    ASSERT_TRUE(writeAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1,
                               toneOnFirstChannel(1, 44100, 1.0, 10000.0, kAmplitude)));
    const auto read = quillvane::readMonoAudioFile(path, kRate, kNoLimit);
    ASSERT_TRUE(read);
    // The tone's abrupt start and end ring through the filter; between them is silence.
    const std::vector<float>& samples = read.value();
    ASSERT_EQ(samples.size(), std::size_t(kRate));
    double peak = 0;
    for (std::size_t i = kRate / 10; i < samples.size() - kRate / 10; ++i)
        peak = std::max(peak, double(std::fabs(samples[i])));
    EXPECT_LT(peak, 0.001 * kAmplitude);
    // 10 kHz folded around 8 kHz would land at 6 kHz.
    EXPECT_LT(toneAmplitude(read.value(), kRate, 6000.0, 0.1), 0.001);
}

void putLittleEndian(std::vector<std::byte>& bytes, std::uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.push_back(std::byte((value >> (8 * i)) & 0xff));
}

void putText(std::vector<std::byte>& bytes, const char* text)
{
    for (const char* c = text; *c; ++c)
        bytes.push_back(std::byte(*c));
}

// An 8-bit mono WAV, optionally with an odd-sized LIST chunk before its data and with or
// without the pad bytes that keep chunks at even offsets.
std::vector<std::byte> eightBitWav(std::uint32_t dataBytes, bool oddListChunk, bool padded)
{
    std::vector<std::byte> b;
    putText(b, "RIFF");
    putLittleEndian(b, 0, 4);
    putText(b, "WAVEfmt ");
    putLittleEndian(b, 16, 4);
    putLittleEndian(b, 1, 2); // integer PCM
    putLittleEndian(b, 1, 2);
    putLittleEndian(b, 8000, 4);
    putLittleEndian(b, 8000, 4);
    putLittleEndian(b, 1, 2);
    putLittleEndian(b, 8, 2);
    if (oddListChunk) {
        putText(b, "LIST");
        putLittleEndian(b, 5, 4);
        putText(b, "INFOx");
        if (padded)
            b.push_back(std::byte(0));
    }
    putText(b, "data");
    putLittleEndian(b, dataBytes, 4);
    for (std::uint32_t i = 0; i < dataBytes; ++i)
        b.push_back(std::byte(128 + (i % 2 ? 40 : -40)));
    if (padded && dataBytes % 2)
        b.push_back(std::byte(0));
    const auto riffSize = std::uint32_t(b.size() - 8);
    std::memcpy(b.data() + 4, &riffSize, 4);
    return b;
}

// Chunks of odd size end in a pad byte that some writers leave out; a file whose last
// chunk lacks it is whole and reads in full.
TEST(AudioFileReader, ReadsOddSizedChunks)
{
    const struct {
        const char* name;
        bool oddListChunk;
        bool padded;
    } cases[] = {
        {"odd data chunk, padded", false, true},
        {"odd data chunk without its pad byte at the end of the file", false, false},
        {"odd LIST chunk before the data, padded", true, true},
    };
    for (const auto& c : cases) {
        const auto read = quillvane::readMonoAudioBytes(eightBitWav(8001, c.oddListChunk, c.padded), 8000, kNoLimit);
        ASSERT_TRUE(read) << c.name << ": " << ::testing::PrintToString(read.error());
        EXPECT_EQ(read.value().size(), 8001u) << c.name;
    }
}

std::vector<std::byte> firstBytes(const std::vector<std::byte>& bytes, std::size_t count)
{
    return {bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(count, bytes.size()))};
}

// Every input that cannot give samples gets its own reason, and none blocks: a FIFO with
// no writer would hang a reader that opened it the ordinary way.
TEST(AudioFileReader, RefusesWhatItCannotReadWithTheReason)
{
    const TemporaryFolder folder;
    const std::string wav = folder.file("tone.wav");
    ASSERT_TRUE(writeAudioFile(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1,
                               toneOnFirstChannel(1, 16000, 1.0, kTone, kAmplitude)));
    const std::string flac = folder.file("tone.flac");
    ASSERT_TRUE(writeAudioFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2,
                               toneOnFirstChannel(2, 44100, 2.0, kTone, kAmplitude)));
    const std::string ogg = folder.file("tone.ogg");
    ASSERT_TRUE(writeAudioFile(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1,
                               toneOnFirstChannel(1, 44100, 2.0, kTone, kAmplitude)));
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string text = folder.file("notes.wav");
    writeBytes(text, {std::byte('h'), std::byte('i'), std::byte('\n')});
    const std::string empty = folder.file("empty.wav");
    writeBytes(empty, {});
    const std::string headerCut = folder.file("header-cut.wav");
    writeBytes(headerCut, firstBytes(readBytes(wav), 30));
    const std::string oggCut = folder.file("cut.ogg");
    writeBytes(oggCut, firstBytes(readBytes(ogg), 3000));
    const std::string slow = folder.file("500Hz.wav");
    ASSERT_TRUE(writeAudioFile(slow, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 500, 1, std::vector<float>(500)));
    const std::string fast = folder.file("1MHz.wav");
    ASSERT_TRUE(writeAudioFile(fast, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1000000, 1, std::vector<float>(500)));
    const std::string aifcUnknown = folder.file("unknown.aifc");
    ASSERT_TRUE(writeAudioFile(aifcUnknown, SF_FORMAT_AIFF | SF_FORMAT_ULAW, 8000, 1, std::vector<float>(800)));
    std::vector<std::byte> aifc = readBytes(aifcUnknown);
    const std::byte ulaw[] = {std::byte('u'), std::byte('l'), std::byte('a'), std::byte('w')};
    const auto tag = std::search(aifc.begin(), aifc.end(), std::begin(ulaw), std::end(ulaw));
    ASSERT_NE(tag, aifc.end());
    std::fill(tag, tag + 4, std::byte('X')); // a compression type no decoder knows
    writeBytes(aifcUnknown, aifc);

    struct Case {
        std::string name;
        std::string path;
        std::size_t maxSamples;
        AudioFileError error;
    };
    std::vector<Case> cases = {
        {"missing file", folder.file("absent.wav"), kNoLimit, AudioFileError::notFound},
        {"missing folder on the way", folder.file("absent/tone.wav"), kNoLimit, AudioFileError::notFound},
        {"a file where a folder should be", wav + "/tone.wav", kNoLimit, AudioFileError::notFound},
        {"folder", folder.path(), kNoLimit, AudioFileError::isDirectory},
        {"FIFO without a writer", fifo, kNoLimit, AudioFileError::notRegularFile},
        {"character device", "/dev/zero", kNoLimit, AudioFileError::notRegularFile},
        {"text", text, kNoLimit, AudioFileError::notAudio},
        {"empty file", empty, kNoLimit, AudioFileError::notAudio},
        {"WAV cut inside its header", headerCut, kNoLimit, AudioFileError::undecodable},
        {"Ogg cut after its first pages", oggCut, kNoLimit, AudioFileError::undecodable},
        {"AIFF-C with an unknown compression", aifcUnknown, kNoLimit, AudioFileError::undecodable},
        {"500 Hz", slow, kNoLimit, AudioFileError::unsupportedSampleRate},
        {"1 MHz", fast, kNoLimit, AudioFileError::unsupportedSampleRate},
        {"one sample more than the caller takes", wav, 15999, AudioFileError::tooLong},
    };
    // Cut at several places, since where the decoder stops within a block of reading
    // decides whether its error is still there to see.
    const std::vector<std::byte> wholeFlac = readBytes(flac);
    for (int eighth = 1; eighth < 8; ++eighth) {
        const std::string name = "FLAC cut after " + std::to_string(eighth) + " eighths";
        const std::string path = folder.file(name);
        writeBytes(path, firstBytes(wholeFlac, wholeFlac.size() * std::size_t(eighth) / 8));
        cases.push_back({name, path, kNoLimit, AudioFileError::undecodable});
    }
    for (const auto& c : cases) {
        const auto read = quillvane::readMonoAudioFile(c.path, kRate, c.maxSamples);
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error(), c.error) << c.name;
    }
    const auto exactlyEnough = quillvane::readMonoAudioFile(wav, kRate, 16000);
    ASSERT_TRUE(exactlyEnough);
    EXPECT_EQ(exactlyEnough.value().size(), 16000u);
}

// Run as the superuser, the reading happens in a child that has become `nobody`, since the
// superuser may read any file.
TEST(AudioFileReader, RefusesAFileItMayNotRead)
{
    const TemporaryFolder folder;
    const std::string path = folder.file("private.wav");
    ASSERT_TRUE(writeAudioFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, std::vector<float>(100)));
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t nobody = 65534;
        if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0))
            ::_exit(255);
        const auto read = quillvane::readMonoAudioFile(path, kRate, kNoLimit);
        ::_exit(read ? 254 : int(read.error()));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), int(AudioFileError::accessDenied));
}

// A header announcing more samples than recognition can take is refused from the header
// alone: this sparse file occupies no disk, but decoding it would need over 8 GB of memory.
TEST(AudioFileReader, RefusesFromTheHeaderWhatRecognitionCannotTake)
{
    const TemporaryFolder folder;
    const std::string path = folder.file("long.wav");
    // 1 kHz 8-bit mono: each byte becomes 16 samples at 16 kHz.
    const std::uint32_t dataBytes = std::uint32_t(INT_MAX / 16) + 1000;
    std::vector<std::byte> header = eightBitWav(0, false, false);
    std::memcpy(header.data() + 24, "\xe8\x03\x00\x00\xe8\x03\x00\x00", 8); // 1000 Hz, 1000 bytes/s
    std::memcpy(header.data() + header.size() - 4, &dataBytes, 4);
    writeBytes(path, header);
    ASSERT_EQ(::truncate(path.c_str(), off_t(header.size() + dataBytes)), 0);
    const auto read = quillvane::readMonoAudioFile(path, kRate, std::size_t(INT_MAX));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), AudioFileError::tooLong);
}

} // namespace
