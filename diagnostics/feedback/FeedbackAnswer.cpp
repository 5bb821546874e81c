#include "diagnostics/feedback/FeedbackAnswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace quillvane {

namespace {

bool isReceipt(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    return document.isObject() && document.object().value(QStringLiteral("success")) == QJsonValue(true);
}

std::optional<FeedbackError> fieldOf(const QJsonValue& item)
{
    const QJsonValue location = item.toObject().value(QStringLiteral("loc"));
    if (!location.isArray())
        return std::nullopt;
    const QJsonArray parts = location.toArray();
    if (parts.isEmpty())
        return std::nullopt;
    for (const QJsonValue& part : parts) {
        if (!part.isString())
            return std::nullopt;
    }
    const QString last = parts.last().toString();
    if (last == QStringLiteral("description"))
        return FeedbackError::description;
    if (last == QStringLiteral("user_name"))
        return FeedbackError::name;
    if (last == QStringLiteral("user_email"))
        return FeedbackError::email;
    return std::nullopt;
}

} // namespace

FeedbackError refusedField(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue detail = document.object().value(QStringLiteral("detail"));
    if (!document.isObject() || !detail.isArray())
        return FeedbackError::validation;
    const QJsonArray items = detail.toArray();
    for (const QJsonValue& item : items) {
        if (!item.isObject())
            return FeedbackError::validation;
    }
    for (const QJsonValue& item : items) {
        if (const auto field = fieldOf(item))
            return *field;
    }
    return FeedbackError::validation;
}

Result<void, FeedbackError> interpretFeedbackAnswer(int status, const QByteArray& body)
{
    switch (status) {
    case 201:
        if (isReceipt(body))
            return {};
        return FeedbackError::uncertain;
    case 400:
        return FeedbackError::invalidRequest;
    case 413:
        return FeedbackError::tooLarge;
    case 422:
        return refusedField(body);
    case 429:
        return FeedbackError::rateLimited;
    default:
        return FeedbackError::uncertain;
    }
}

} // namespace quillvane
