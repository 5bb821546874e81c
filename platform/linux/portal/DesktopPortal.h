#pragma once

#include <QString>

namespace quillvane {

// The desktop portal's one service and object, on which every portal interface is called.
inline const QString desktopPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString desktopPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace quillvane
