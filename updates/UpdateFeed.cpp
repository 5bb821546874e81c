#include "updates/UpdateFeed.h"

#include "updates/UpdateSignature.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace quillvane {

namespace {

constexpr qsizetype kLongestNotes = 64 * 1024;

// JSON numbers are doubles: only whole numbers that a double holds exactly count.
std::optional<qint64> wholeNumber(const QJsonValue& value, qint64 lowest, qint64 highest)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::floor(number) != number || number < double(lowest) || number > double(highest))
        return std::nullopt;
    return qint64(number);
}

bool isDownloadAddress(const QUrl& url)
{
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty()
        && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment() && url.path().startsWith(QLatin1Char('/'));
}

std::optional<UpdateItem> itemOf(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    UpdateItem item;
    item.version = object.value(QStringLiteral("version")).toString();
    item.build = object.value(QStringLiteral("build")).toString();
    item.architecture = object.value(QStringLiteral("architecture")).toString();
    item.url = QUrl(object.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    const auto length = wholeNumber(object.value(QStringLiteral("length")), 1, UpdateFeed::largestArchive);
    const auto signature = QByteArray::fromBase64Encoding(object.value(QStringLiteral("signature")).toString().toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
    const QJsonValue notes = object.value(QStringLiteral("notes"));
    if (!value.isObject() || !AppVersion::parse(item.version) || !AppVersion::parse(item.build)
        || item.architecture.isEmpty() || !isDownloadAddress(item.url) || !length || !signature
        || signature.decoded.size() != ed25519SignatureBytes || !(notes.isUndefined() || notes.isString())
        || notes.toString().size() > kLongestNotes)
        return std::nullopt;
    item.length = *length;
    item.signature = signature.decoded;
    item.notes = notes.toString();
    return item;
}

} // namespace

Result<UpdateFeed, UpdateError> UpdateFeed::read(const QByteArray& feed, const QByteArray& signature,
                                                 const QByteArray& publicKey)
{
    if (!verifyEd25519(publicKey, feed, signature))
        return UpdateError::feedSignatureInvalid;
    return parse(feed);
}

Result<UpdateFeed, UpdateError> UpdateFeed::parse(const QByteArray& feed)
{
    const QJsonDocument document = QJsonDocument::fromJson(feed);
    const QJsonObject object = document.object();
    const auto sequence = wholeNumber(object.value(QStringLiteral("sequence")), 0, qint64(1) << 53);
    const QJsonValue items = object.value(QStringLiteral("items"));
    if (!document.isObject() || !sequence || !items.isArray())
        return UpdateError::feedMalformed;
    UpdateFeed result;
    result.sequence = *sequence;
    for (const QJsonValue& value : items.toArray()) {
        const auto item = itemOf(value);
        if (!item)
            return UpdateError::feedMalformed;
        result.items.append(*item);
    }
    return result;
}

std::optional<UpdateItem> UpdateFeed::newestAfter(const AppVersion& version, const AppVersion& build,
                                                  const QString& architecture) const
{
    std::optional<UpdateItem> newest;
    const auto key = [](const UpdateItem& item) {
        return std::pair(*AppVersion::parse(item.version), *AppVersion::parse(item.build));
    };
    for (const UpdateItem& item : items) {
        if (item.architecture != architecture || key(item) <= std::pair(version, build))
            continue;
        if (!newest || key(*newest) < key(item))
            newest = item;
    }
    return newest;
}

} // namespace quillvane
