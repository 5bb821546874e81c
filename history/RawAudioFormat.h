#pragma once

#include <QByteArray>
#include <QtEndian>

#include <iterator>

// The parts of the raw-audio file format that its writer and its reader share.
namespace quillvane::rawaudio {

inline constexpr char magic[] = {'Q', 'V', 'R', 'A', 'U', 'D', '0', '1'};
inline constexpr char terminator[4] = {};

// What each chunk's seal is bound to: the magic, the chunk's index and its length, so
// that a chunk cannot be moved, cut or taken into another file.
inline QByteArray chunkAssociatedData(quint64 chunkIndex, quint32 length)
{
    QByteArray data(sizeof magic + 8 + 4, Qt::Uninitialized);
    std::copy(std::begin(magic), std::end(magic), data.begin());
    qToBigEndian(chunkIndex, data.data() + sizeof magic);
    qToBigEndian(length, data.data() + sizeof magic + 8);
    return data;
}

} // namespace quillvane::rawaudio
