#pragma once

#include <QString>

namespace quillvane {

enum class ModelDownloadError {
    unknownModel,      // the name is not in the catalogue
    busy,              // another download is running
    folderUnavailable, // the models folder cannot be made or written
    noSpace,           // the disk is full or takes no file this large
    writeFailed,       // another failure of the disk
    unreachable,       // no connection could be made: offline, refused, no such host
    connectionFailed,  // the connection broke off
    tlsFailed,         // the server's certificate is not trusted
    stalled,           // the server went silent for longer than the idle limit
    redirectRefused,   // a redirect to plain http or to a host the catalogue does not name
    notFound,          // 404
    serverError,       // another answer outside 2xx
    protocolError,     // an answer that is not what was asked for
    wrongSize,         // the file offered or received is not the published size
    wrongHash,         // the file received is not the published one
    canceled,          // the user stopped it
};

struct ModelDownloadFailure {
    ModelDownloadError error;
    int status = 0;          // the HTTP status, when there was one
    qint64 neededBytes = 0;  // for noSpace: what the rest of the download needs
    QString detail;          // for folderUnavailable and writeFailed: the system's words

    bool operator==(const ModelDownloadFailure&) const = default;
    // Whether the bytes kept so far are worth continuing from: a broken line is, a file
    // that turned out to be another one is not.
    bool keepsPartialFile() const;
};

enum class ModelImportError {
    busy,           // another import is running
    notFound,       // no such file
    notAFile,       // a folder, a device or a pipe
    unreadable,     // permission denied or a read error
    notAModel,      // not a whisper model in the ggml layout
    damaged,        // a ggml file our loader refuses: cut short, inconsistent
    noSpace,        // no room for the copy
    writeFailed,    // the copy failed otherwise
};

enum class ModelRemovalError {
    notInstalled, // no such file in the models folder
    inUse,        // the engine runs on it; choose another first
    bundled,      // part of the application's install, not the user's folder
    removeFailed, // the system refused
};

// Sizes as the model lists state them: mebibytes rounded up below a gibibyte, tenths of
// a gibibyte above, so that a stated size is never less than the disk space needed.
QString formatModelSize(qint64 bytes);
// What a download has received so far, in the same units rounded down, so that its
// progress never reads as complete before it is.
QString formatReceivedSize(qint64 bytes);

// The user's words for each failure, from the localisation table.
QString describe(const ModelDownloadFailure& failure, const QString& modelName);
QString describe(ModelImportError error, const QString& fileName);
QString describe(ModelRemovalError error, const QString& fileName);

} // namespace quillvane
