#include "updates/AppUpdateConfiguration.h"

#include "core/Bundle.h"

namespace quillvane {

namespace {

std::optional<QUrl> feedAddress(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty() || !url.userName().isEmpty()
        || !url.password().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QString> signingKey(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    const auto decoded = QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (trimmed.size() % 4 != 0 || !decoded || decoded.decoded.size() != 32)
        return std::nullopt;
    return trimmed;
}

} // namespace

QByteArray AppUpdateConfiguration::publicKeyBytes() const
{
    return publicKey ? QByteArray::fromBase64(publicKey->toLatin1()) : QByteArray();
}

AppUpdateConfiguration AppUpdateConfiguration::fromBundle(const Bundle& bundle)
{
    AppUpdateConfiguration configuration;
    configuration.isEnabled = bundle.string(enabledKey).value_or(QString()).toUpper() == QStringLiteral("YES");
    configuration.feedURL = feedAddress(bundle.string(feedKey));
    configuration.publicKey = signingKey(bundle.string(publicKeyKey));
    return configuration;
}

} // namespace quillvane
