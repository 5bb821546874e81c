#include "diagnostics/SentryCrashReporting.h"

#include "core/Bundle.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "diagnostics/crash/CrashEnvelope.h"
#include "diagnostics/crash/CrashHandler.h"
#include "diagnostics/crash/CrashReportConsentGate.h"
#include "diagnostics/crash/CrashReportStore.h"
#include "diagnostics/crash/ExecutableImage.h"
#include "diagnostics/crash/ExecutableSymbols.h"
#include "diagnostics/crash/RestrictedCrashPayload.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/utsname.h>

namespace quillvane {

namespace {

using namespace std::chrono_literals;
using crash::CrashReportConsentGate;
using crash::CrashReportStore;

constexpr NetworkLimits kUploadLimits{15s, 30s, 64 * 1024};

// major.minor.patch of the running kernel, without the distribution's build suffix.
QString kernelVersion()
{
    utsname system = {};
    if (uname(&system) != 0)
        return QStringLiteral("0.0.0");
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = leading.match(QString::fromLatin1(system.release));
    QStringList parts;
    for (int index = 1; index <= 3; ++index)
        parts.append(match.captured(index).isEmpty() ? QStringLiteral("0") : match.captured(index));
    return parts.join(QLatin1Char('.'));
}

bool isPlainKey(const QString& key)
{
    static const QRegularExpression alphanumeric(QStringLiteral("^[A-Za-z0-9]+$"));
    return alphanumeric.match(key).hasMatch();
}

} // namespace

CrashReportingSetup SentryCrashReporting::applicationSetup(const Bundle& bundle, NetworkEndpoint ingestion,
                                                           QString project)
{
    const QString caches = paths::cachesDirectory(bundle.applicationIdentifier());
    CrashReportingSetup setup;
    if (caches.startsWith(QLatin1Char('/')))
        setup.storageDirectory = caches + QStringLiteral("/CrashDiagnostics-v1");
    setup.ingestion = std::move(ingestion);
    setup.project = std::move(project);
    setup.executablePath = QCoreApplication::applicationFilePath();
    return setup;
}

SentryCrashReporting::SentryCrashReporting(const Bundle& bundle, UserDefaults& defaults, CrashReportingSetup setup,
                                           QObject* parent)
    : QObject(parent)
    , m_bundle(bundle)
    , m_defaults(defaults)
    , m_setup(std::move(setup))
{
}

SentryCrashReporting::~SentryCrashReporting()
{
    m_uploads.clear();
    if (m_gate)
        m_gate->setAllowed(false);
    if (m_isStarted)
        crash::CrashHandler::uninstall();
}

// The connection string must name exactly our ingestion host and project.
std::optional<QString> SentryCrashReporting::publicKey() const
{
    const auto text = m_bundle.string(QStringLiteral("QuillvaneSentryDSN"));
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    const QUrl& origin = m_setup.ingestion.origin;
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host() != origin.host()
        || url.port(443) != origin.port(443) || url.path() != QLatin1Char('/') + m_setup.project
        || url.userInfo().contains(QLatin1Char(':')) || !isPlainKey(url.userName()))
        return std::nullopt;
    return url.userName();
}

bool SentryCrashReporting::isAvailable() const
{
    return m_bundle.isSwitchOn(QStringLiteral("QuillvaneSentryReportingReady")) && publicKey()
        && m_setup.storageDirectory && !m_cleanupFailed;
}

void SentryCrashReporting::apply(bool enabled)
{
    const auto key = publicKey();
    if (!enabled || !isAvailable() || !key) {
        stop();
        return;
    }
    if (!m_isStarted)
        start(*key);
}

void SentryCrashReporting::start(const QString& publicKey)
{
    if (m_defaults.boolValue(purgeRequiredKey).value_or(false)) {
        purge();
        if (m_cleanupFailed)
            return;
        m_defaults.setBool(purgeRequiredKey, false);
    }
    const CrashReportStore store(*m_setup.storageDirectory);
    if (!store.prepare()) {
        m_cleanupFailed = true;
        return;
    }
    m_gate = std::make_shared<CrashReportConsentGate>();
    m_session = std::make_unique<NetworkSession>(m_setup.ingestion, kUploadLimits);
    // Taken before the handlers exist: a crash of this run is for the next start.
    const QStringList stored = store.takeStoredReports();
    m_gate->setAllowed(true);
    m_isStarted = crash::CrashHandler::install(QFile::encodeName(store.directory()).constData());
    if (!m_isStarted) {
        stop();
        return;
    }
    prepareUploads(stored, publicKey);
}

void SentryCrashReporting::stop()
{
    m_uploads.clear();
    if (m_gate) {
        m_gate->setAllowed(false);
        m_gate.reset();
    }
    m_defaults.setBool(purgeRequiredKey, true);
    if (m_isStarted)
        crash::CrashHandler::uninstall();
    m_session.reset();
    m_isStarted = false;
    purge();
}

void SentryCrashReporting::purge()
{
    m_cleanupFailed = !m_setup.storageDirectory || !CrashReportStore(*m_setup.storageDirectory).purge();
}

crash::CrashRelease SentryCrashReporting::configuredRelease() const
{
    const QString unknown = QStringLiteral("unknown");
    const QString version = m_bundle.string(QStringLiteral("CFBundleShortVersionString")).value_or(unknown);
    const QString build = m_bundle.string(QStringLiteral("CFBundleVersion")).value_or(unknown);
    const auto kind = m_bundle.string(QStringLiteral("QuillvaneBuildKind"));
    const QString environment = kind == QStringLiteral("PRODUCTION")    ? QStringLiteral("production")
                                : kind == QStringLiteral("DEVELOPMENT") ? QStringLiteral("development")
                                                                        : QStringLiteral("test");
    return {QStringLiteral("app.quillvane.mac@%1+%2").arg(version, build), build, environment, kernelVersion()};
}

// Reading, naming and filtering run on a worker thread; the before-send step asks the
// gate there, under its lock.
void SentryCrashReporting::prepareUploads(const QStringList& reports, const QString& publicKey)
{
    if (reports.isEmpty()) {
        QTimer::singleShot(0, this, &SentryCrashReporting::uploadsFinished);
        return;
    }
    const std::shared_ptr<CrashReportConsentGate> gate = m_gate;
    const crash::CrashRelease release = configuredRelease();
    const QString executable = m_setup.executablePath;
    const QString project = m_setup.project;
    const QString directory = *m_setup.storageDirectory;
    QFuture<QList<PreparedUpload>> prepared = QtConcurrent::run([=] {
        const CrashReportStore store(directory);
        const QByteArray runningBuild = QByteArray::fromStdString(crash::ExecutableImage::current().buildId);
        std::optional<crash::ExecutableSymbols> symbols;
        QList<PreparedUpload> uploads;
        for (const QString& path : reports) {
            const auto report = store.read(path);
            if (!report) {
                uploads.append({path, std::nullopt});
                continue;
            }
            // Names are looked up only in the very build that crashed.
            const bool sameBuild = !report.value().buildId.isEmpty() && report.value().buildId == runningBuild;
            if (sameBuild && !symbols)
                symbols = crash::ExecutableSymbols::load(QStringLiteral("/proc/self/exe"));
            const QJsonObject event =
                crash::incomingCrashEvent(report.value(), release, executable, sameBuild ? &*symbols : nullptr);
            const auto restricted = crash::RestrictedCrashPayload::beforeSend(event, *gate, release, executable);
            if (!restricted) {
                uploads.append({path, std::nullopt});
                continue;
            }
            uploads.append({path, crash::crashUploadRequest(*restricted, QUuid::createUuid(),
                                                            QDateTime::currentDateTimeUtc(), project, publicKey)});
        }
        return uploads;
    });
    prepared.then(this, [this, gate](const QList<PreparedUpload>& uploads) {
        if (gate != m_gate) {
            emit uploadsFinished();
            return;
        }
        m_uploads = uploads;
        uploadNext();
    });
}

void SentryCrashReporting::uploadNext()
{
    if (m_uploads.isEmpty() || !m_gate || !m_gate->isAllowed() || !m_session) {
        m_uploads.clear();
        emit uploadsFinished();
        return;
    }
    const PreparedUpload upload = m_uploads.takeFirst();
    const CrashReportStore store(*m_setup.storageDirectory);
    // A report that cannot be read, or whose event is dropped, can never be sent.
    if (!upload.request) {
        store.remove(upload.reportPath);
        uploadNext();
        return;
    }
    NetworkTransfer* transfer = m_gate->admit(*m_session, *upload.request);
    if (!transfer) {
        uploadNext();
        return;
    }
    connect(transfer, &NetworkTransfer::finished, this, [this, store, path = upload.reportPath](const NetworkResult& result) {
        // A failed upload keeps its report for a later start.
        if (result.hasValue())
            store.remove(path);
        uploadNext();
    });
}

} // namespace quillvane
