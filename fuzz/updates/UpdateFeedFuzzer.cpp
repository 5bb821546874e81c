#include "updates/UpdateFeed.h"

#include <cstdint>
#include <cstdlib>

using namespace quillvane;

// A feed arrives from the network with its detached signature. The first 64 bytes are
// taken as the signature (never valid for the fixed key), so read() must refuse every
// input before parsing; parse() then reads the rest as a feed whose signature passed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QByteArray publicKey =
        QByteArray::fromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray signature = bytes.left(64);
    const QByteArray feed = bytes.mid(64);
    const auto read = UpdateFeed::read(feed, signature, publicKey);
    if (read || read.error() != UpdateError::feedSignatureInvalid)
        std::abort();
    const auto parsed = UpdateFeed::parse(feed);
    if (!parsed)
        return 0;
    for (const UpdateItem& item : parsed.value().items) {
        if (item.length <= 0 || item.length > UpdateFeed::largestArchive || item.signature.size() != 64
            || item.url.scheme() != QStringLiteral("https") || !AppVersion::parse(item.version))
            std::abort();
    }
    const auto newest = parsed.value().newestAfter(*AppVersion::parse(QStringLiteral("1.0")),
                                                   *AppVersion::parse(QStringLiteral("1")), QStringLiteral("x86_64"));
    if (newest && *AppVersion::parse(newest->version) < *AppVersion::parse(QStringLiteral("1.0")))
        std::abort();
    return 0;
}
