#include "updates/UpdateArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace quillvane;

// Any bytes as an update archive, unpacked for real into a fresh folder: whatever is
// written must be a plain file or folder inside it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir scratch;
    QTemporaryDir destination(scratch.filePath(QStringLiteral("unpack-XXXXXX")));
    const QString root = QFileInfo(destination.path()).canonicalFilePath();
    const auto unpacked = unpackUpdateArchive(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)),
                                              destination.path(), {64 * 1024 * 1024, 1000});
    QDirIterator entries(destination.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        if (entry.isSymLink() || !(entry.isFile() || entry.isDir())
            || !entry.canonicalFilePath().startsWith(root + QLatin1Char('/')))
            std::abort();
    }
    if (unpacked) {
        for (const QString& file : unpacked.value()) {
            if (!QFileInfo(QDir(destination.path()).filePath(file)).isFile())
                std::abort();
        }
    }
    return 0;
}
