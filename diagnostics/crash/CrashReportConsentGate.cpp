#include "diagnostics/crash/CrashReportConsentGate.h"

namespace quillvane::crash {

bool CrashReportConsentGate::isAllowed() const
{
    const std::lock_guard guard(m_lock);
    return m_allowed;
}

void CrashReportConsentGate::setAllowed(bool allowed)
{
    QList<QPointer<NetworkTransfer>> stopped;
    {
        const std::lock_guard guard(m_lock);
        m_allowed = allowed;
        if (!allowed)
            stopped.swap(m_transfers);
    }
    for (const QPointer<NetworkTransfer>& transfer : stopped) {
        if (transfer)
            transfer->abort();
    }
}

NetworkTransfer* CrashReportConsentGate::admit(NetworkSession& session, const HttpRequest& request)
{
    const std::lock_guard guard(m_lock);
    if (!m_allowed)
        return nullptr;
    m_transfers.removeAll(nullptr);
    NetworkTransfer* transfer = session.send(request);
    m_transfers.append(transfer);
    return transfer;
}

} // namespace quillvane::crash
