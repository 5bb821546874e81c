#pragma once

#include "core/LifecycleParticipants.h"

#include <QObject>

namespace quillvane {

class CrashReportSender;
class UsageStatisticsSender;
class UserDefaults;

// The user's two diagnostics choices, usage statistics and crash reports: both opt-in,
// stored in the user defaults, and applied to their senders only once this process is
// known to be the primary instance. Turning a choice off is always accepted; turning one
// on is ignored where it cannot be honoured, and the switch showing it springs back.
class DiagnosticsPrivacy : public QObject, public UsageStatisticsSwitch {
    Q_OBJECT
    Q_PROPERTY(bool usageStatisticsEnabled READ usageStatisticsEnabled NOTIFY usageStatisticsEnabledChanged)
    Q_PROPERTY(bool crashReportsEnabled READ crashReportsEnabled NOTIFY crashReportsEnabledChanged)
    Q_PROPERTY(bool usageStatisticsAvailable READ isUsageStatisticsAvailable NOTIFY availabilityChanged)
    Q_PROPERTY(bool crashReportingAvailable READ isCrashReportingAvailable NOTIFY availabilityChanged)

public:
    static inline const QString usageStatisticsKey = QStringLiteral("diagnostics.telemetrydeck.usageStatisticsOptIn.v1");
    static inline const QString crashReportsKey = QStringLiteral("diagnostics.sentry.crashReportsOptIn.v1");

    DiagnosticsPrivacy(UserDefaults& defaults, UsageStatisticsSender& usageTelemetry, CrashReportSender& crashReporter,
                       QObject* parent = nullptr);

    bool usageStatisticsEnabled() const { return m_usageStatisticsEnabled; }
    bool crashReportsEnabled() const { return m_crashReportsEnabled; }
    bool isPrimaryInstance() const { return m_isPrimaryInstance; }
    bool isUsageStatisticsAvailable() const;
    bool isCrashReportingAvailable() const;

    // Applies the stored choices; acts only the first time.
    void activatePrimaryInstance();
    Q_INVOKABLE void setUsageStatisticsEnabled(bool enabled);
    Q_INVOKABLE void setCrashReportsEnabled(bool enabled);
    // At quit: usage sending stops, the stored choice stays for the next launch.
    void stopUsageStatistics() override;

signals:
    void usageStatisticsEnabledChanged();
    void crashReportsEnabledChanged();
    void availabilityChanged();

private:
    UserDefaults& m_defaults;
    UsageStatisticsSender& m_usageTelemetry;
    CrashReportSender& m_crashReporter;
    bool m_usageStatisticsEnabled;
    bool m_crashReportsEnabled;
    bool m_isPrimaryInstance = false;
};

} // namespace quillvane
