#include "diagnostics/crash/CrashEnvelope.h"

#include <QJsonDocument>

namespace quillvane::crash {

HttpRequest crashUploadRequest(const QJsonObject& event, const QUuid& eventId, const QDateTime& sentAt,
                               const QString& project, const QString& publicKey)
{
    const QString id = eventId.toString(QUuid::Id128);
    QJsonObject identified = event;
    identified.insert(QStringLiteral("event_id"), id);
    const QByteArray payload = QJsonDocument(identified).toJson(QJsonDocument::Compact);
    const QJsonObject header{{QStringLiteral("event_id"), id},
                             {QStringLiteral("sent_at"), sentAt.toUTC().toString(Qt::ISODate)}};
    const QJsonObject item{{QStringLiteral("type"), QStringLiteral("event")},
                           {QStringLiteral("length"), payload.size()},
                           {QStringLiteral("content_type"), QStringLiteral("application/json")}};

    HttpRequest request;
    request.path = QStringLiteral("/api/%1/envelope/").arg(project);
    request.headers = {
        {"Content-Type", "application/x-sentry-envelope"},
        {"User-Agent", "QuillvaneCrashReporter"},
        {"X-Sentry-Auth", "Sentry sentry_version=7, sentry_client=quillvane-crash/1, sentry_key=" + publicKey.toUtf8()},
    };
    request.body = QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n'
        + QJsonDocument(item).toJson(QJsonDocument::Compact) + '\n' + payload + '\n';
    return request;
}

} // namespace quillvane::crash
