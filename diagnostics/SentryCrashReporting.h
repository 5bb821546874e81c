#pragma once

#include "diagnostics/DiagnosticsSenders.h"
#include "diagnostics/crash/CrashEvent.h"
#include "diagnostics/network/NetworkSession.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillvane {

class Bundle;
class UserDefaults;

namespace crash {
class CrashReportConsentGate;
}

// Where crash reporting keeps and sends its reports.
struct CrashReportingSetup {
    // The private report folder; none when the system names no cache folder, and crash
    // reporting is then never available.
    std::optional<QString> storageDirectory;
    NetworkEndpoint ingestion;
    QString project;
    // The running executable, to recognise its image in a crash.
    QString executablePath;
};

// Opt-in crash reports on our own crash client (crash/): while started, a crash leaves
// a minimal report; at a later start each stored report becomes an event that passes
// the before-send step and the restriction rules and is uploaded through the consent
// gate. Stopping removes the handlers, cancels uploads and deletes every stored report;
// when that deletion fails, crash reporting stays unavailable until one succeeds.
class SentryCrashReporting : public QObject, public CrashReportSender {
    Q_OBJECT

public:
    static inline const QString purgeRequiredKey = QStringLiteral("diagnostics.sentry.purgeRequired.v1");

    // The application's setup: the report folder under the user's cache folder.
    static CrashReportingSetup applicationSetup(const Bundle& bundle, NetworkEndpoint ingestion, QString project);

    SentryCrashReporting(const Bundle& bundle, UserDefaults& defaults, CrashReportingSetup setup,
                         QObject* parent = nullptr);
    ~SentryCrashReporting() override;

    bool isAvailable() const override;
    void apply(bool enabled) override;
    bool isStarted() const { return m_isStarted; }

signals:
    // The reports found at start have each been uploaded, kept for a later start, or
    // dropped; also after a stop cut the uploads short.
    void uploadsFinished();

private:
    struct PreparedUpload {
        QString reportPath;
        std::optional<HttpRequest> request;
    };

    std::optional<QString> publicKey() const;
    void start(const QString& publicKey);
    void stop();
    void purge();
    crash::CrashRelease configuredRelease() const;
    void prepareUploads(const QStringList& reports, const QString& publicKey);
    void uploadNext();

    const Bundle& m_bundle;
    UserDefaults& m_defaults;
    CrashReportingSetup m_setup;
    std::shared_ptr<crash::CrashReportConsentGate> m_gate;
    std::unique_ptr<NetworkSession> m_session;
    QList<PreparedUpload> m_uploads;
    bool m_isStarted = false;
    bool m_cleanupFailed = false;
};

} // namespace quillvane
