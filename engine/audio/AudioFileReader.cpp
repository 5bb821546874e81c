#include "engine/audio/AudioFileReader.h"

#include "engine/audio/MonoResampler.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

namespace quillvane {
namespace {

using Samples = Result<std::vector<float>, AudioFileError>;

// Samples decoded per block, counting every channel.
constexpr sf_count_t kBlockSamples = 16384;
// The resampler may give a few samples more than the rate ratio promises; room for them
// keeps the result from reallocating (and briefly doubling) at its very end.
constexpr double kResamplerSlack = 64;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

AudioFileError openError(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return AudioFileError::notFound;
    case EACCES:
    case EPERM:
        return AudioFileError::accessDenied;
    default:
        return AudioFileError::unreadable;
    }
}

AudioFileError sndfileError(int code)
{
    switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT:
        return AudioFileError::notAudio;
    case SF_ERR_SYSTEM:
        return AudioFileError::unreadable;
    default:
        return AudioFileError::undecodable;
    }
}

// libsndfile keeps the reason for a failed open in one global, so this must follow the
// failed call directly.
AudioFileError failedOpen()
{
    return sndfileError(sf_error(nullptr));
}

Samples decode(SNDFILE* file, const SF_INFO& info, int sampleRate, std::size_t requestedMaximum)
{
    // Bounded by what a vector can hold, so the count stays exact through a double.
    const std::size_t maxSamples = std::min(requestedMaximum, std::vector<float>().max_size());
    if (info.channels <= 0)
        return AudioFileError::undecodable;
    if (info.samplerate < audioFileMinimumRate || info.samplerate > audioFileMaximumRate)
        return AudioFileError::unsupportedSampleRate;
    // For uncompressed formats libsndfile has already cut the header's frame count to
    // the bytes present; compressed ones may still claim more than they hold, which the
    // block loop below stops at.
    const double expected = std::ceil(double(std::max<sf_count_t>(info.frames, 0)) * sampleRate / info.samplerate);
    if (expected > double(maxSamples))
        return AudioFileError::tooLong;
    std::optional<MonoResampler> resampler = MonoResampler::create(info.channels, info.samplerate, sampleRate);
    if (!resampler)
        return AudioFileError::outOfMemory;
    const sf_count_t blockFrames = std::max<sf_count_t>(1, kBlockSamples / info.channels);
    try {
        std::vector<float> block(std::size_t(blockFrames * info.channels));
        std::vector<float> samples;
        samples.reserve(std::size_t(expected + kResamplerSlack));
        sf_count_t frames = 0;
        while ((frames = sf_readf_float(file, block.data(), blockFrames)) > 0) {
            // A decoding error comes with the last good frames and is forgotten by the
            // next read, so it is asked after every block.
            if (sf_error(file) != SF_ERR_NO_ERROR)
                return AudioFileError::undecodable;
            resampler->push(std::span(block.data(), std::size_t(frames * info.channels)), samples);
            if (samples.size() > maxSamples)
                return AudioFileError::tooLong;
        }
        if (sf_error(file) != SF_ERR_NO_ERROR)
            return AudioFileError::undecodable;
        resampler->finish(samples);
        if (samples.size() > maxSamples)
            return AudioFileError::tooLong;
        return samples;
    } catch (const std::bad_alloc&) {
        return AudioFileError::outOfMemory;
    } catch (const std::length_error&) {
        return AudioFileError::outOfMemory;
    }
}

struct MemoryFile {
    std::span<const std::byte> bytes;
    sf_count_t position = 0;

    sf_count_t length() const { return sf_count_t(bytes.size()); }
};

MemoryFile& memoryFile(void* user)
{
    return *static_cast<MemoryFile*>(user);
}

sf_count_t memoryLength(void* user)
{
    return memoryFile(user).length();
}

// Like a file, a position past the end is allowed and reads nothing.
sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
{
    MemoryFile& file = memoryFile(user);
    const sf_count_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.length() : 0;
    sf_count_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return -1;
    file.position = target;
    return target;
}

sf_count_t memoryRead(void* destination, sf_count_t count, void* user)
{
    MemoryFile& file = memoryFile(user);
    if (count <= 0 || file.position >= file.length())
        return 0;
    const sf_count_t copied = std::min(count, file.length() - file.position);
    std::memcpy(destination, file.bytes.data() + file.position, std::size_t(copied));
    file.position += copied;
    return copied;
}

sf_count_t memoryWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t memoryTell(void* user)
{
    return memoryFile(user).position;
}

} // namespace

Result<std::vector<float>, AudioFileError> readMonoAudioFile(const std::string& path, int sampleRate,
                                                             std::size_t maxSamples)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come; regular
    // files ignore the flag, and anything else is refused below.
    const FileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (descriptor.get() < 0)
        return openError(errno);
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0)
        return AudioFileError::unreadable;
    if (S_ISDIR(status.st_mode))
        return AudioFileError::isDirectory;
    if (!S_ISREG(status.st_mode))
        return AudioFileError::notRegularFile;
    SF_INFO info {};
    const SndfileHandle file(sf_open_fd(descriptor.get(), SFM_READ, &info, SF_FALSE));
    if (!file)
        return failedOpen();
    return decode(file.get(), info, sampleRate, maxSamples);
}

Result<std::vector<float>, AudioFileError> readMonoAudioBytes(std::span<const std::byte> bytes, int sampleRate,
                                                              std::size_t maxSamples)
{
    MemoryFile memory { bytes };
    SF_VIRTUAL_IO io { memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell };
    SF_INFO info {};
    const SndfileHandle file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    if (!file)
        return failedOpen();
    return decode(file.get(), info, sampleRate, maxSamples);
}

} // namespace quillvane
