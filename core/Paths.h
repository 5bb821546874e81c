#pragma once

#include <QString>

namespace quillvane::paths {

// $XDG_DATA_HOME/Quillvane: where the history lives.
QString applicationSupportDirectory();
// $XDG_CACHE_HOME/<application identifier>.
QString cachesDirectory(const QString& applicationIdentifier);
// The per-user temporary directory: $XDG_RUNTIME_DIR, else the system's temp dir.
QString temporaryDirectory();
// $XDG_CONFIG_HOME/Quillvane.
QString configurationDirectory();

} // namespace quillvane::paths
