#include "diagnostics/feedback/FeedbackSubmission.h"

#include "core/Bundle.h"
#include "diagnostics/QuillvaneInstallIdentity.h"
#include "diagnostics/feedback/FeedbackDeviceModel.h"
#include "diagnostics/feedback/UnicodeText.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimeZone>

namespace quillvane {

namespace {

constexpr qsizetype kLongestDescription = 20000;
constexpr qsizetype kLongestName = 100;
constexpr qsizetype kLongestEmail = 254;

// \s in Unicode's sense, as a person typing in any script means white space.
bool isAddress(const QString& email)
{
    static const QRegularExpression pattern(QStringLiteral(R"(\A[^\s@]+@[^\s@]+\.[^\s@]+\z)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(email).hasMatch();
}

const char* typeName(FeedbackSubmission::Kind kind)
{
    switch (kind) {
    case FeedbackSubmission::Kind::bug:
        return "BUG";
    case FeedbackSubmission::Kind::feature:
        return "FEATURE";
    case FeedbackSubmission::Kind::general:
        break;
    }
    return "GENERAL";
}

void appendString(QString& json, const QString& text)
{
    json += QLatin1Char('"');
    for (const char32_t scalar : unicodeScalars(text)) {
        switch (scalar) {
        case '"':
            json += QStringLiteral("\\\"");
            break;
        case '\\':
            json += QStringLiteral("\\\\");
            break;
        case '\n':
            json += QStringLiteral("\\n");
            break;
        case '\r':
            json += QStringLiteral("\\r");
            break;
        case '\t':
            json += QStringLiteral("\\t");
            break;
        default:
            if (scalar < 0x20)
                json += QStringLiteral("\\u%1").arg(uint(scalar), 4, 16, QLatin1Char('0'));
            else
                json += QString::fromUcs4(&scalar, 1);
        }
    }
    json += QLatin1Char('"');
}

void appendMember(QString& json, const char* name, const std::optional<QString>& value)
{
    if (!value)
        return;
    if (json.size() > 1)
        json += QLatin1Char(',');
    appendString(json, QLatin1String(name));
    json += QLatin1Char(':');
    appendString(json, *value);
}

} // namespace

FeedbackSystemFacts FeedbackSystemFacts::current()
{
    return {kernelVersionNumbers(QSysInfo::kernelVersion()), FeedbackDeviceModel::current(), QLocale().name(),
            QString::fromUtf8(QTimeZone::systemTimeZoneId())};
}

QString kernelVersionNumbers(const QString& release)
{
    QStringList numbers;
    qsizetype position = 0;
    while (numbers.size() < 3) {
        qsizetype end = position;
        while (end < release.size() && release.at(end).isDigit() && release.at(end).unicode() < 128)
            ++end;
        if (end == position)
            break;
        numbers.append(QString::number(release.mid(position, end - position).toULongLong()));
        if (end >= release.size() || release.at(end) != QLatin1Char('.'))
            break;
        position = end + 1;
    }
    while (numbers.size() < 3)
        numbers.append(QStringLiteral("0"));
    return numbers.join(QLatin1Char('.'));
}

Result<FeedbackSubmission, FeedbackError> FeedbackSubmission::make(Kind kind, const QString& description,
                                                                   const QString& name, const QString& email,
                                                                   UserDefaults& defaults, const Bundle& bundle,
                                                                   const FeedbackSystemFacts& facts)
{
    const QString trimmedDescription = description.trimmed();
    const QString trimmedName = name.trimmed();
    const QString trimmedEmail = email.trimmed();
    const qsizetype descriptionLength = unicodeScalarCount(trimmedDescription);
    if (descriptionLength < 1 || descriptionLength > kLongestDescription)
        return FeedbackError::description;
    if (unicodeScalarCount(trimmedName) > kLongestName)
        return FeedbackError::name;
    if (!trimmedEmail.isEmpty() && (unicodeScalarCount(trimmedEmail) > kLongestEmail || !isAddress(trimmedEmail)))
        return FeedbackError::email;

    FeedbackSubmission submission;
    submission.user_uuid = QuillvaneInstallIdentity::canonicalText(QuillvaneInstallIdentity::current(defaults));
    submission.feedback_type = QLatin1String(typeName(kind));
    submission.description = trimmedDescription;
    submission.app_name = QStringLiteral("Quillvane");
    submission.app_version =
        graphemePrefix(bundle.string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("Unknown")), 50);
    submission.os_platform = QStringLiteral("Linux");
    submission.device_model = graphemePrefix(facts.deviceModel, 100);
    if (const auto build = bundle.string(QStringLiteral("CFBundleVersion")))
        submission.app_build = graphemePrefix(*build, 50);
    submission.os_version = facts.osVersion;
    submission.app_locale = graphemePrefix(facts.locale, 64);
    submission.time_zone = graphemePrefix(facts.timeZone, 64);
    if (!trimmedName.isEmpty())
        submission.user_name = trimmedName;
    if (!trimmedEmail.isEmpty())
        submission.user_email = trimmedEmail;
    return submission;
}

QByteArray FeedbackSubmission::encoded() const
{
    QString json = QStringLiteral("{");
    appendMember(json, "user_uuid", user_uuid);
    appendMember(json, "feedback_type", feedback_type);
    appendMember(json, "description", description);
    appendMember(json, "app_name", app_name);
    appendMember(json, "app_version", app_version);
    appendMember(json, "os_platform", os_platform);
    appendMember(json, "device_model", device_model);
    appendMember(json, "app_build", app_build);
    appendMember(json, "os_version", os_version);
    appendMember(json, "app_locale", app_locale);
    appendMember(json, "time_zone", time_zone);
    appendMember(json, "user_name", user_name);
    appendMember(json, "user_email", user_email);
    json += QLatin1Char('}');
    return json.toUtf8();
}

} // namespace quillvane
