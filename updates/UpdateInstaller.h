#pragma once

#include "core/Result.h"
#include "updates/UpdateError.h"

#include <QStringList>

#include <functional>

namespace quillvane {

// An unpacked update waiting for the quit: its files replace those of the same names
// under the install root, nothing else is touched.
struct UpdateInstallPlan {
    QString stagedRoot;
    QStringList files;  // relative to both roots
    QString installRoot;
    bool relaunches = true;
};

// Swaps an update's files in and back out. The old files are moved aside into the
// install root's work folder (renames on one file system), where they stay until the
// new version has started, so a swap that fails halfway is undone file by file.
class UpdateInstaller {
public:
    static inline const QString workFolderName = QStringLiteral(".quillvane-update");
    // The executable an install root starts.
    static QString executable(const QString& installRoot);

    using RenameFunction = std::function<bool(const QString& from, const QString& to)>;
    explicit UpdateInstaller(RenameFunction rename = {});

    // Every folder an update writes to (the root, bin/, share/quillvane/) may be changed
    // by this user: a package manager's install (say /usr) may not.
    static bool isWritableInstall(const QString& installRoot);

    // Copies the staged files next to their places, then renames them in. On failure
    // everything already swapped goes back and the work folder is removed.
    Result<void, UpdateError> swapIn(const UpdateInstallPlan& plan);
    // Puts the old files back after a swap whose new version could not be started.
    void rollBack(const UpdateInstallPlan& plan);
    // The new version has started: the old files go.
    static void finish(const QString& installRoot);

    // After the quit: swap, then start the new version in this process. Returns only when
    // nothing could be started; a failed swap starts the old version again with
    // QUILLVANE_UPDATE_FAILED set, so it can say so.
    static int complete(const UpdateInstallPlan& plan, const QStringList& arguments);

private:
    struct Move {
        QString path;
        bool hadOld = false;
        bool placed = false;
    };
    void undo(const QString& root, const QList<Move>& moves);
    // Makes the folder and its missing parents, remembering those it made.
    bool makeFolder(const QString& root, const QString& relative);

    QStringList m_madeFolders;

    RenameFunction m_rename;
};

} // namespace quillvane
