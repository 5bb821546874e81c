#pragma once

#include "diagnostics/DiagnosticsPrivacy.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

namespace quillvane {

struct DiagnosticsPrivacyForeign {
    Q_GADGET
    QML_FOREIGN(quillvane::DiagnosticsPrivacy)
    QML_NAMED_ELEMENT(DiagnosticsPrivacy)
    QML_UNCREATABLE("Created once by the application")
};

// The privacy window's two switches. They show the stored choices and write through
// the choices' setters, so a switch the setter refuses springs back. A switch can be
// used while its feature is available, and always while it is on, so that consent can
// be withdrawn in a build that cannot send.
class PrivacyDiagnosticsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillvane::DiagnosticsPrivacy* diagnostics READ diagnostics WRITE setDiagnostics NOTIFY changed)
    Q_PROPERTY(bool usageStatisticsEnabled READ usageStatisticsEnabled NOTIFY changed)
    Q_PROPERTY(bool crashReportsEnabled READ crashReportsEnabled NOTIFY changed)
    Q_PROPERTY(bool canSwitchUsageStatistics READ canSwitchUsageStatistics NOTIFY changed)
    Q_PROPERTY(bool canSwitchCrashReports READ canSwitchCrashReports NOTIFY changed)
    // Why a switch cannot be used; empty while it can.
    Q_PROPERTY(QString usageStatisticsDisabledReason READ usageStatisticsDisabledReason NOTIFY changed)
    Q_PROPERTY(QString crashReportsDisabledReason READ crashReportsDisabledReason NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)

public:
    explicit PrivacyDiagnosticsViewModel(QObject* parent = nullptr);

    DiagnosticsPrivacy* diagnostics() const { return m_diagnostics; }
    void setDiagnostics(DiagnosticsPrivacy* diagnostics);

    bool usageStatisticsEnabled() const;
    bool crashReportsEnabled() const;
    bool canSwitchUsageStatistics() const;
    bool canSwitchCrashReports() const;
    QString usageStatisticsDisabledReason() const;
    QString crashReportsDisabledReason() const;
    QString note() const;

    Q_INVOKABLE void requestUsageStatistics(bool enabled);
    Q_INVOKABLE void requestCrashReports(bool enabled);

signals:
    void changed();

private:
    QPointer<DiagnosticsPrivacy> m_diagnostics;
};

} // namespace quillvane
