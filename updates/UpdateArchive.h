#pragma once

#include "core/Result.h"
#include "updates/UpdateError.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace quillvane {

// Unpacks an update archive (any tar libarchive reads, compressed or not) into an empty
// folder. Only plain files and folders with relative paths inside the folder are taken:
// an absolute path, a "..", a link of either kind, a device, a pipe or a socket refuses
// the whole archive. Files keep only their execute bits (0755 or 0644); owners, set-id
// bits and times are not restored.
struct UpdateArchiveLimits {
    qint64 largestTotal = 1024LL * 1024 * 1024;
    int mostEntries = 20000;
};

// The relative paths of the files written, on success.
Result<QStringList, UpdateError> unpackUpdateArchive(QByteArrayView archive, const QString& destination,
                                                     const UpdateArchiveLimits& limits = {});

// An entry's path as stored, made relative and clean ("./bin/x" is "bin/x"); empty when
// it must be refused.
QString safeArchivePath(const QString& stored);

} // namespace quillvane
