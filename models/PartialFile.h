#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

namespace quillvane {

struct FileWriteFailure {
    // The disk is full, the user's quota is spent, or the file system (or a file-size
    // limit) takes no file this large.
    bool isOutOfSpace = false;
    QString detail;
};

// A file being filled under its ".partial" name, moved to its real name only when it
// is complete: nothing that reads the real name ever sees half a file. Writes go
// straight to the system so a full disk is reported by the write that met it.
class PartialFile {
public:
    explicit PartialFile(QString finalPath);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    static QString partialPathOf(const QString& finalPath) { return finalPath + QStringLiteral(".partial"); }
    QString partialPath() const { return partialPathOf(m_finalPath); }
    QString finalPath() const { return m_finalPath; }

    // Opens the partial file, keeping what it holds (append) or starting it empty.
    [[nodiscard]] Result<void, FileWriteFailure> open(bool keepContents);
    [[nodiscard]] Result<void, FileWriteFailure> write(const QByteArray& bytes);
    [[nodiscard]] Result<void, FileWriteFailure> truncate();
    // Flushes to the disk and renames over the final name in one step; opens the
    // partial file first when it is not open.
    [[nodiscard]] Result<void, FileWriteFailure> commit();
    // Closes and deletes the partial file.
    void discard();
    void close();

private:
    QString m_finalPath;
    int m_descriptor = -1;
};

} // namespace quillvane
