#pragma once

#include "diagnostics/network/NetworkSession.h"

#include <QList>
#include <QPointer>

#include <mutex>

namespace quillvane::crash {

// Consent at the moment of sending: every crash upload passes the gate of the run that
// started it, and closing the gate aborts the uploads it let through. A new start makes
// a new gate, so nothing prepared under an old consent can pass.
class CrashReportConsentGate {
public:
    bool isAllowed() const;
    // Closing aborts every upload in flight; the aborts happen after the lock is released.
    void setAllowed(bool allowed);
    // Starts the request on the session only while the gate is open; the start happens
    // under the lock, so no upload begins after consent was withdrawn. Nothing when closed.
    NetworkTransfer* admit(NetworkSession& session, const HttpRequest& request);

private:
    mutable std::mutex m_lock;
    bool m_allowed = false;
    QList<QPointer<NetworkTransfer>> m_transfers;
};

} // namespace quillvane::crash
