#pragma once

#include "history/HistoryCrypto.h"

#include <QByteArrayView>

namespace quillvane {

// How much of a raw-audio file a crash left behind can still be read: the bytes up to
// the end of the last chunk that authenticates in order, and the PCM they hold. A torn,
// changed or missing chunk ends what is taken; a file without the magic holds nothing.
struct RawAudioSalvage {
    qsizetype wholeChunksEnd = 0; // file bytes to keep, magic included; 0 when none
    qint64 pcmBytes = 0;
};
[[nodiscard]] RawAudioSalvage salvageRawAudio(const SymmetricKey& key, QByteArrayView file);
// What a kept file ends with: a chunk length of zero.
[[nodiscard]] QByteArrayView rawAudioTerminator();

} // namespace quillvane
