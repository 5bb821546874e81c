#include "ui/PrivacyDiagnosticsViewModel.h"

#include "core/Localization.h"
#include "diagnostics/DiagnosticsPrivacy.h"

namespace quillvane {

PrivacyDiagnosticsViewModel::PrivacyDiagnosticsViewModel(QObject* parent)
    : QObject(parent)
{
}

void PrivacyDiagnosticsViewModel::setDiagnostics(DiagnosticsPrivacy* diagnostics)
{
    if (diagnostics == m_diagnostics)
        return;
    if (m_diagnostics)
        disconnect(m_diagnostics, nullptr, this, nullptr);
    m_diagnostics = diagnostics;
    if (m_diagnostics) {
        connect(m_diagnostics, &DiagnosticsPrivacy::usageStatisticsEnabledChanged, this,
                &PrivacyDiagnosticsViewModel::changed);
        connect(m_diagnostics, &DiagnosticsPrivacy::crashReportsEnabledChanged, this,
                &PrivacyDiagnosticsViewModel::changed);
        connect(m_diagnostics, &DiagnosticsPrivacy::availabilityChanged, this, &PrivacyDiagnosticsViewModel::changed);
    }
    emit changed();
}

bool PrivacyDiagnosticsViewModel::usageStatisticsEnabled() const
{
    return m_diagnostics && m_diagnostics->usageStatisticsEnabled();
}

bool PrivacyDiagnosticsViewModel::crashReportsEnabled() const
{
    return m_diagnostics && m_diagnostics->crashReportsEnabled();
}

bool PrivacyDiagnosticsViewModel::canSwitchUsageStatistics() const
{
    return m_diagnostics && (m_diagnostics->isUsageStatisticsAvailable() || m_diagnostics->usageStatisticsEnabled());
}

bool PrivacyDiagnosticsViewModel::canSwitchCrashReports() const
{
    return m_diagnostics && (m_diagnostics->isCrashReportingAvailable() || m_diagnostics->crashReportsEnabled());
}

QString PrivacyDiagnosticsViewModel::usageStatisticsDisabledReason() const
{
    return canSwitchUsageStatistics() ? QString() : localized("diagnostics.usage_unavailable_reason");
}

QString PrivacyDiagnosticsViewModel::crashReportsDisabledReason() const
{
    return canSwitchCrashReports() ? QString() : localized("diagnostics.crash_unavailable_reason");
}

QString PrivacyDiagnosticsViewModel::note() const
{
    const bool available = m_diagnostics && m_diagnostics->isCrashReportingAvailable();
    return localized(available ? "diagnostics.choices_note" : "diagnostics.unavailable");
}

void PrivacyDiagnosticsViewModel::requestUsageStatistics(bool enabled)
{
    if (!m_diagnostics)
        return;
    m_diagnostics->setUsageStatisticsEnabled(enabled);
    // A refused change notifies nothing; the switch must still show the stored choice.
    emit changed();
}

void PrivacyDiagnosticsViewModel::requestCrashReports(bool enabled)
{
    if (!m_diagnostics)
        return;
    m_diagnostics->setCrashReportsEnabled(enabled);
    emit changed();
}

} // namespace quillvane
