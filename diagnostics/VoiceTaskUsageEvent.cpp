#include "diagnostics/VoiceTaskUsageEvent.h"

#include "diagnostics/QuillvaneInstallIdentity.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quillvane {

namespace {

// The hour the event happened in: the service learns no finer time.
QString hourOf(const QDateTime& time)
{
    const qint64 seconds = time.toSecsSinceEpoch();
    const qint64 hour = (seconds >= 0 ? seconds : seconds - 3599) / 3600 * 3600;
    return QDateTime::fromSecsSinceEpoch(hour, Qt::UTC).toString(Qt::ISODate);
}

} // namespace

QString wireValue(VoiceTaskUsageEvent::Mode mode)
{
    switch (mode) {
    case VoiceTaskUsageEvent::Mode::pushToTalk:
        return QStringLiteral("ptt");
    case VoiceTaskUsageEvent::Mode::longForm:
        return QStringLiteral("long_form");
    }
    Q_UNREACHABLE();
}

QString wireValue(VoiceTaskUsageEvent::Outcome outcome)
{
    switch (outcome) {
    case VoiceTaskUsageEvent::Outcome::success:
        return QStringLiteral("success");
    case VoiceTaskUsageEvent::Outcome::copyOnlyRecovery:
        return QStringLiteral("copy_only_recovery");
    case VoiceTaskUsageEvent::Outcome::canceled:
        return QStringLiteral("canceled");
    case VoiceTaskUsageEvent::Outcome::partial:
        return QStringLiteral("partial");
    case VoiceTaskUsageEvent::Outcome::failed:
        return QStringLiteral("failed");
    }
    Q_UNREACHABLE();
}

VoiceTaskUsageEvent::Outcome VoiceTaskUsageOutcome::longForm(bool canceled, bool hasTranscript, bool isSaved,
                                                             bool isPartial)
{
    using Outcome = VoiceTaskUsageEvent::Outcome;
    if (canceled)
        return Outcome::canceled;
    if (!hasTranscript)
        return Outcome::failed;
    // A transcript the user did not keep was given up on.
    if (!isSaved)
        return Outcome::canceled;
    return isPartial ? Outcome::partial : Outcome::success;
}

QByteArray TelemetryDeckUsagePayload::body() const
{
    QJsonObject object{
        {QStringLiteral("appID"), appID},
        {QStringLiteral("clientUser"), QuillvaneInstallIdentity::canonicalText(clientUser)},
        {QStringLiteral("receivedAt"), hourOf(sentAt)},
        {QStringLiteral("type"), event.outcome ? QStringLiteral("voice_task_ended") : QStringLiteral("voice_task_started")},
        {QStringLiteral("isTestMode"), isTestMode ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("mode"), wireValue(event.mode)},
    };
    if (event.outcome)
        object.insert(QStringLiteral("outcome"), wireValue(*event.outcome));
    return QJsonDocument(QJsonArray{object}).toJson(QJsonDocument::Compact);
}

} // namespace quillvane
