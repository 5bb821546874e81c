#pragma once

#include "tests/support/PortalProcess.h"

namespace quillvane::testing {

// The tests' desktop portal (FakeDesktopPortal.cpp) on the session bus, offering the
// interfaces its arguments name.
class DesktopPortalProcess : public PortalProcess {
public:
    explicit DesktopPortalProcess(const QStringList& interfaces)
        : PortalProcess(QStringLiteral(QUILLVANE_FAKE_DESKTOP_PORTAL), interfaces)
    {
    }

    // The last dialog the portal was asked to show, as it reports it; empty before any.
    QString lastDialog()
    {
        const QList<QByteArray> lines = output().split('\n');
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (line->startsWith("open "))
                return QString::fromUtf8(line->mid(5));
        }
        return {};
    }
};

} // namespace quillvane::testing
