#pragma once

#include "diagnostics/crash/CrashReport.h"

#include <QJsonObject>
#include <QString>

namespace quillvane::crash {

class ExecutableSymbols;

// The release a crash is reported under.
struct CrashRelease {
    QString release;      // "app.quillvane.mac@<version>+<build>"
    QString build;        // the build number, the service's distribution
    QString environment;  // "production", "development" or "test"
    QString osVersion;    // the kernel's major.minor.patch
};

// A stored report as the crash client would send it before any filtering: every fact it
// has, in the crash service's event format. Frames run outermost first; those inside the
// executable are in-app and, when symbols of the same build are at hand, carry their
// mangled names. The before-send step (RestrictedCrashPayload.h) decides what leaves.
QJsonObject incomingCrashEvent(const CrashReport& report, const CrashRelease& release, const QString& executablePath,
                               const ExecutableSymbols* symbols);

// The service's name for an ELF build: the first 16 bytes of the GNU build id read as
// a little-endian GUID, upper case; empty when there are fewer than 16 bytes.
QString debugIdentifier(const QByteArray& buildIdHex);

QString signalName(int signal);

} // namespace quillvane::crash
