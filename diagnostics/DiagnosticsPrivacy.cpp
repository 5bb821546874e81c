#include "diagnostics/DiagnosticsPrivacy.h"

#include "core/UserDefaults.h"
#include "diagnostics/DiagnosticsSenders.h"

namespace quillvane {

DiagnosticsPrivacy::DiagnosticsPrivacy(UserDefaults& defaults, UsageStatisticsSender& usageTelemetry,
                                       CrashReportSender& crashReporter, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_usageTelemetry(usageTelemetry)
    , m_crashReporter(crashReporter)
    , m_usageStatisticsEnabled(defaults.boolValue(usageStatisticsKey).value_or(false))
    , m_crashReportsEnabled(defaults.boolValue(crashReportsKey).value_or(false))
{
}

bool DiagnosticsPrivacy::isUsageStatisticsAvailable() const
{
    return m_isPrimaryInstance && m_usageTelemetry.isReady();
}

bool DiagnosticsPrivacy::isCrashReportingAvailable() const
{
    return m_isPrimaryInstance && m_crashReporter.isAvailable();
}

void DiagnosticsPrivacy::activatePrimaryInstance()
{
    if (m_isPrimaryInstance)
        return;
    m_isPrimaryInstance = true;
    m_crashReporter.apply(m_crashReportsEnabled);
    m_usageTelemetry.applyConsent(m_usageStatisticsEnabled);
    emit availabilityChanged();
}

void DiagnosticsPrivacy::setUsageStatisticsEnabled(bool enabled)
{
    if (enabled && !isUsageStatisticsAvailable())
        return;
    if (m_usageStatisticsEnabled != enabled) {
        m_usageStatisticsEnabled = enabled;
        emit usageStatisticsEnabledChanged();
    }
    m_defaults.setBool(usageStatisticsKey, enabled);
    m_usageTelemetry.applyConsent(enabled);
}

void DiagnosticsPrivacy::setCrashReportsEnabled(bool enabled)
{
    if (enabled && !isCrashReportingAvailable())
        return;
    if (m_crashReportsEnabled != enabled) {
        m_crashReportsEnabled = enabled;
        emit crashReportsEnabledChanged();
    }
    m_defaults.setBool(crashReportsKey, enabled);
    m_crashReporter.apply(enabled);
    // A purge that failed makes crash reporting unavailable; the screens must see it.
    emit availabilityChanged();
}

void DiagnosticsPrivacy::stopUsageStatistics()
{
    m_usageTelemetry.applyConsent(false);
}

} // namespace quillvane
