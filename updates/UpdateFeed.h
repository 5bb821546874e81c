#pragma once

#include "core/Result.h"
#include "updates/AppVersion.h"
#include "updates/UpdateError.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace quillvane {

// One build offered by the feed. The archive's length and Ed25519 signature are part of
// the signed feed, so a download is checked against both before it is opened.
struct UpdateItem {
    QString version;       // CFBundleShortVersionString of the new build
    QString build;         // its CFBundleVersion
    QString architecture;  // as QSysInfo::buildCpuArchitecture() names it
    QUrl url;              // https, no credentials, query or fragment
    qint64 length = 0;
    QByteArray signature;  // 64 bytes
    QString notes;         // shown as plain text
};

// The feed as JSON: {"sequence": n, "items": [{"version", "build", "architecture",
// "url", "length", "signature" (Base64), "notes"}]}. Its detached signature covers the
// exact bytes, and is checked before a single byte is parsed.
struct UpdateFeed {
    qint64 sequence = 0;
    QList<UpdateItem> items;

    static constexpr qint64 largestArchive = 1024LL * 1024 * 1024;

    static Result<UpdateFeed, UpdateError> read(const QByteArray& feed, const QByteArray& signature,
                                                const QByteArray& publicKey);
    // Parsing alone, for a feed whose signature has been checked.
    static Result<UpdateFeed, UpdateError> parse(const QByteArray& feed);

    // The newest item for this architecture that is newer than what runs: its version,
    // and for the same version its build.
    std::optional<UpdateItem> newestAfter(const AppVersion& version, const AppVersion& build,
                                          const QString& architecture) const;
};

} // namespace quillvane
