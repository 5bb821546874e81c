#pragma once

#include "core/Result.h"

#include <QString>

namespace quillvane::paths {

// $XDG_DATA_HOME/Quillvane: where the history lives.
QString applicationSupportDirectory();
// $XDG_CACHE_HOME/<application identifier>.
QString cachesDirectory(const QString& applicationIdentifier);
struct FolderProblem {
    QString description;
};

// The per-user folder for the instance lock and the activation sockets:
// $XDG_RUNTIME_DIR when it is a folder of this user that nobody else may enter, else
// $XDG_CACHE_HOME/<application identifier>/runtime, made 0700. Never a shared folder,
// where another user could plant a file or a link and keep the application from
// starting. Fails, saying why, when the folder found there is not ours alone.
Result<QString, FolderProblem> privateRuntimeDirectory(const QString& applicationIdentifier);
// $XDG_CONFIG_HOME/Quillvane.
QString configurationDirectory();

} // namespace quillvane::paths
