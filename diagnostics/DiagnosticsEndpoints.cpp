#include "diagnostics/DiagnosticsEndpoints.h"

#include "core/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace quillvane {

namespace {

bool isLoopback(const QUrl& origin)
{
    const QString host = origin.host();
    return host == QStringLiteral("127.0.0.1") || host == QStringLiteral("::1") || host == QStringLiteral("localhost");
}

std::optional<QUrl> loopbackOrigin(const QJsonValue& value)
{
    const QUrl origin(value.toString(), QUrl::StrictMode);
    if (!NetworkEndpoint{origin, {}}.isValid() || !isLoopback(origin))
        return std::nullopt;
    return origin;
}

} // namespace

DiagnosticsEndpoints DiagnosticsEndpoints::forBuild(const Bundle& bundle)
{
    const DiagnosticsEndpoints build{{QUrl(QStringLiteral(QUILLVANE_USAGE_ORIGIN)), {}, true},
                                     {QUrl(QStringLiteral(QUILLVANE_CRASH_ORIGIN)), {}, true},
                                     QStringLiteral(QUILLVANE_CRASH_PROJECT),
                                     {QUrl(QStringLiteral(QUILLVANE_FEEDBACK_ORIGIN)), {}, true}};
#ifdef QUILLVANE_TEST_ENDPOINTS
    const QString testFile = QFileInfo(bundle.infoPath()).dir().filePath(QStringLiteral("TestEndpoints.json"));
    if (const auto test = fromTestFile(testFile, build))
        return *test;
#else
    Q_UNUSED(bundle);
#endif
    return build;
}

std::optional<DiagnosticsEndpoints> DiagnosticsEndpoints::fromTestFile(const QString& path,
                                                                       const DiagnosticsEndpoints& build)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    const auto usage = loopbackOrigin(object.value(QStringLiteral("usage")));
    const auto crash = loopbackOrigin(object.value(QStringLiteral("crash")));
    const QJsonValue feedbackValue = object.value(QStringLiteral("feedback"));
    const auto feedback = feedbackValue.isUndefined() ? std::optional(build.feedback.origin) : loopbackOrigin(feedbackValue);
    const QString authorityName = object.value(QStringLiteral("certificateAuthority")).toString();
    if (!usage || !crash || !feedback || authorityName.isEmpty())
        return std::nullopt;
    const QList<QSslCertificate> authority =
        QSslCertificate::fromPath(QFileInfo(path).dir().filePath(authorityName), QSsl::Pem);
    if (authority.isEmpty())
        return std::nullopt;
    // The test authority is trusted for the loopback endpoints only.
    const NetworkEndpoint feedbackEndpoint =
        feedbackValue.isUndefined() ? build.feedback : NetworkEndpoint{*feedback, authority};
    return DiagnosticsEndpoints{{*usage, authority}, {*crash, authority}, build.crashProject, feedbackEndpoint};
}

} // namespace quillvane
