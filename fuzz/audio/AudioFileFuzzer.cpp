// Any bytes as an audio file: libsndfile's parsers and decoders, then our mixing and
// resampling, must give samples or a typed error, never a crash, a hang or a leak.
#include "engine/audio/AudioFileReader.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// Small enough that a header claiming hours of audio is refused before any allocation
// the fuzzer would flag, large enough for every seed.
constexpr std::size_t kMaxSamples = std::size_t(1) << 22;

} // namespace

// Debian's libsndfile 1.2.0 leaks libvorbis's stream header state when it gives up on a
// malformed Vorbis stream; the allocation is theirs, and nothing of ours can free it.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions()
{
    return "leak:vorbis_info_init\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bytes = std::as_bytes(std::span(data, size));
    const auto samples = quillvane::readMonoAudioBytes(bytes, 16000, kMaxSamples);
    if (samples && samples.value().size() > kMaxSamples)
        __builtin_trap();
    return 0;
}
