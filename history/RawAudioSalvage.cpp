#include "history/RawAudioSalvage.h"

#include "history/EncryptedRawAudioWriter.h"
#include "history/RawAudioFormat.h"

namespace quillvane {

RawAudioSalvage salvageRawAudio(const SymmetricKey& key, QByteArrayView file)
{
    constexpr qsizetype headerSize = 4 + aesGcmNonceSize;
    if (!file.startsWith(QByteArrayView(rawaudio::magic, sizeof rawaudio::magic)))
        return {};
    RawAudioSalvage salvage{qsizetype(sizeof rawaudio::magic), 0};
    for (quint64 chunkIndex = 0;; ++chunkIndex) {
        const QByteArrayView rest = file.sliced(salvage.wholeChunksEnd);
        if (rest.size() < headerSize)
            break;
        const auto length = qFromBigEndian<quint32>(rest.data());
        if (length == 0 || length > EncryptedRawAudioWriter::chunkByteCount
            || rest.size() < headerSize + qsizetype(length) + aesGcmTagSize)
            break;
        const SealedBox box{rest.sliced(4, aesGcmNonceSize).toByteArray(),
                            rest.sliced(headerSize, length).toByteArray(),
                            rest.sliced(headerSize + length, aesGcmTagSize).toByteArray()};
        if (!crypto::open(key, box, rawaudio::chunkAssociatedData(chunkIndex, length)))
            break;
        salvage.wholeChunksEnd += headerSize + qsizetype(length) + aesGcmTagSize;
        salvage.pcmBytes += length;
    }
    if (salvage.pcmBytes == 0)
        return {};
    return salvage;
}

QByteArrayView rawAudioTerminator()
{
    return QByteArrayView(rawaudio::terminator, sizeof rawaudio::terminator);
}

} // namespace quillvane
