#pragma once

#include "history/HistoryError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>

namespace quillvane {

// A file open for appending. Used from one thread at a time.
class AppendableFile {
public:
    virtual ~AppendableFile() = default;

    [[nodiscard]] virtual HistoryStatus append(QByteArrayView bytes) = 0;
    // Cuts the file to size bytes; the next append continues there.
    [[nodiscard]] virtual HistoryStatus truncate(qint64 size) = 0;
    // Returns once the data is on the disk.
    [[nodiscard]] virtual HistoryStatus synchronize() = 0;
    [[nodiscard]] virtual HistoryStatus close() = 0;
};

// The file operations the history needs. Every failure is a HistoryFileError::fileSystem
// naming the call, the path and the system's reason. The implementation must allow
// calls from several threads at once.
class HistoryFileSystem {
public:
    virtual ~HistoryFileSystem() = default;

    // Creates the directory and missing parents with permissions 0700, then sets 0700
    // on the directory again.
    [[nodiscard]] virtual HistoryStatus createPrivateDirectory(const QString& path) = 0;
    [[nodiscard]] virtual bool exists(const QString& path) = 0;
    [[nodiscard]] virtual HistoryResult<QByteArray> readFile(const QString& path) = 0;
    // Replaces the file in one step with a complete 0600 file holding bytes; when this
    // fails the old file is still there, unchanged.
    [[nodiscard]] virtual HistoryStatus replaceFile(const QString& path, QByteArrayView bytes) = 0;
    // Sets permissions 0600.
    [[nodiscard]] virtual HistoryStatus makeOwnerOnly(const QString& path) = 0;
    // Removes a file, or a directory with everything in it.
    [[nodiscard]] virtual HistoryStatus removeItem(const QString& path) = 0;
    // Renames within one file system, replacing a file at the destination.
    [[nodiscard]] virtual HistoryStatus moveItem(const QString& from, const QString& to) = 0;
    // Every name in the directory, hidden ones included.
    [[nodiscard]] virtual HistoryResult<QStringList> directoryEntries(const QString& path) = 0;
    // Creates a new, empty 0600 file; fails when something exists at the path.
    [[nodiscard]] virtual HistoryResult<std::unique_ptr<AppendableFile>> createNewFile(const QString& path) = 0;
};

// The operating system's files, through POSIX calls.
class PosixHistoryFileSystem : public HistoryFileSystem {
public:
    HistoryStatus createPrivateDirectory(const QString& path) override;
    bool exists(const QString& path) override;
    HistoryResult<QByteArray> readFile(const QString& path) override;
    HistoryStatus replaceFile(const QString& path, QByteArrayView bytes) override;
    HistoryStatus makeOwnerOnly(const QString& path) override;
    HistoryStatus removeItem(const QString& path) override;
    HistoryStatus moveItem(const QString& from, const QString& to) override;
    HistoryResult<QStringList> directoryEntries(const QString& path) override;
    HistoryResult<std::unique_ptr<AppendableFile>> createNewFile(const QString& path) override;
};

} // namespace quillvane
