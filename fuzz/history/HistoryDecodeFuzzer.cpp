#include "history/EncryptedHistoryFiles.h"
#include "history/HistoryCoding.h"
#include "history/RawAudioSalvage.h"

#include <cstdint>
#include <cstdlib>

using namespace quillvane;

namespace {

const SymmetricKey& fuzzKey()
{
    static const SymmetricKey key = *SymmetricKey::fromBytes(QByteArray(symmetricKeySize, 'f'));
    return key;
}

// Whatever decodes must encode to something that decodes to the same records.
template <typename Encode, typename Decode>
void checkRoundTrip(const QByteArray& json, Encode encode, Decode decode)
{
    const auto decoded = decode(json);
    if (!decoded)
        return;
    const auto encoded = encode(decoded.value());
    if (!encoded)
        std::abort();
    const auto again = decode(encoded.value());
    if (!again || again.value() != decoded.value())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // As a file from disk: a container that will almost never open, and when it does
    // (the fuzzer cannot forge a tag) its content goes to the decoders.
    (void)EncryptedHistoryFiles::openContainer(fuzzKey(), bytes);

    // As a raw-audio file a crash left: what is kept lies inside the file, and holds
    // audio exactly when something is kept.
    const RawAudioSalvage salvage = salvageRawAudio(fuzzKey(), bytes);
    if (salvage.wholeChunksEnd > bytes.size() || (salvage.pcmBytes > 0) != (salvage.wholeChunksEnd > 0))
        std::abort();

    // The decoders behind a container that did open.
    checkRoundTrip(bytes, &coding::encodeTranscripts, &coding::decodeTranscripts);
    checkRoundTrip(bytes, &coding::encodeRawAudioAssets, &coding::decodeRawAudioAssets);

    // The whole read path, through a genuinely sealed container.
    const auto sealed = EncryptedHistoryFiles::sealContainer(fuzzKey(), bytes);
    if (!sealed)
        std::abort();
    const auto opened = EncryptedHistoryFiles::openContainer(fuzzKey(), sealed.value());
    if (!opened || opened.value() != bytes)
        std::abort();
    (void)coding::decodeTranscripts(opened.value());
    return 0;
}
