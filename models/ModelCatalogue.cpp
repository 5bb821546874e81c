#include "models/ModelCatalogue.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace quillvane {

namespace {

constexpr int kFormatVersion = 1;
// Far beyond the largest whisper model (about 3 GB); a size beyond it is a broken entry.
constexpr double kLargestModelBytes = 1ll << 40;

bool matchesWhole(const QString& pattern, const QString& text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

CatalogueProblem problem(CatalogueError error, const QString& detail)
{
    return {error, detail};
}

std::optional<qint64> wholeBytes(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!(number >= 1 && number <= kLargestModelBytes) || std::floor(number) != number)
        return std::nullopt;
    return qint64(number);
}

std::optional<QByteArray> sha1Of(const QJsonValue& value)
{
    const QString text = value.toString();
    if (!matchesWhole(QStringLiteral("[0-9a-f]{40}"), text))
        return std::nullopt;
    return QByteArray::fromHex(text.toLatin1());
}

std::optional<ModelLanguages> languagesOf(const QJsonValue& value)
{
    if (value.toString() == QStringLiteral("english"))
        return ModelLanguages::english;
    if (value.toString() == QStringLiteral("multilingual"))
        return ModelLanguages::multilingual;
    return std::nullopt;
}

Result<CatalogueModel, CatalogueProblem> readModel(const QJsonValue& value, int index)
{
    const QString where = QStringLiteral("model %1").arg(index + 1);
    const QJsonObject object = value.toObject();
    CatalogueModel model;
    model.name = object.value(QStringLiteral("name")).toString();
    if (!matchesWhole(QStringLiteral("[a-z0-9][a-z0-9._-]{0,63}"), model.name))
        return problem(CatalogueError::badModel, where + QStringLiteral(" has no valid name"));
    const QString named = QStringLiteral("model \"%1\"").arg(model.name);
    model.fileName = object.value(QStringLiteral("file")).toString();
    if (!ModelCatalogue::isModelFileName(model.fileName))
        return problem(CatalogueError::badModel, named + QStringLiteral(" has no valid file name"));
    const auto bytes = wholeBytes(object.value(QStringLiteral("bytes")));
    if (!bytes)
        return problem(CatalogueError::badModel, named + QStringLiteral(" has no valid size"));
    model.bytes = *bytes;
    const auto sha1 = sha1Of(object.value(QStringLiteral("sha1")));
    if (!sha1)
        return problem(CatalogueError::badModel, named + QStringLiteral(" has no valid SHA-1"));
    model.sha1 = *sha1;
    const auto languages = languagesOf(object.value(QStringLiteral("languages")));
    if (!languages)
        return problem(CatalogueError::badModel, named + QStringLiteral(" has no valid languages"));
    model.languages = *languages;
    model.hintKey = object.value(QStringLiteral("hint")).toString();
    if (!matchesWhole(QStringLiteral("models\\.hint_[a-z0-9_]{1,40}"), model.hintKey))
        return problem(CatalogueError::badModel, named + QStringLiteral(" has no valid hint"));
    return model;
}

} // namespace

Result<ModelCatalogue, CatalogueProblem> ModelCatalogue::parse(const QByteArray& json)
{
    if (json.size() > kMaximumFileBytes)
        return problem(CatalogueError::tooLarge, QStringLiteral("larger than %1 bytes").arg(kMaximumFileBytes));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject())
        return problem(CatalogueError::notJson, parseError.error == QJsonParseError::NoError
                                                    ? QStringLiteral("not a JSON object")
                                                    : parseError.errorString());
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QStringLiteral("version"));
    if (!version.isDouble() || version.toDouble() != kFormatVersion)
        return problem(CatalogueError::unsupportedVersion, QStringLiteral("not version %1").arg(kFormatVersion));

    ModelCatalogue catalogue;
    if (!catalogue.setBaseAddress(QUrl(object.value(QStringLiteral("baseAddress")).toString(), QUrl::StrictMode)))
        return problem(CatalogueError::badAddress, QStringLiteral("the base address is not an https folder"));
    for (const QJsonValue& host : object.value(QStringLiteral("redirectHosts")).toArray()) {
        if (!isHostPattern(host.toString()))
            return problem(CatalogueError::badHost, QStringLiteral("\"%1\" is not a host name").arg(host.toString()));
        catalogue.m_redirectHosts.append(host.toString());
    }
    const QJsonArray models = object.value(QStringLiteral("models")).toArray();
    QSet<QString> names;
    QSet<QString> files;
    for (int index = 0; index < models.size(); ++index) {
        auto model = readModel(models.at(index), index);
        if (!model)
            return model.error();
        if (names.contains(model.value().name) || files.contains(model.value().fileName))
            return problem(CatalogueError::duplicateModel,
                           QStringLiteral("model \"%1\" is listed twice").arg(model.value().name));
        names.insert(model.value().name);
        files.insert(model.value().fileName);
        catalogue.m_models.append(std::move(model).value());
    }
    if (catalogue.m_models.isEmpty())
        return problem(CatalogueError::noModels, QStringLiteral("no models are listed"));
    return catalogue;
}

Result<ModelCatalogue, CatalogueProblem> ModelCatalogue::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return problem(CatalogueError::unreadable, QStringLiteral("%1: %2").arg(path, file.errorString()));
    // One byte more than allowed is enough to tell that it is too large.
    return parse(file.read(kMaximumFileBytes + 1));
}

const CatalogueModel* ModelCatalogue::find(const QString& name) const
{
    for (const CatalogueModel& model : m_models)
        if (model.name == name)
            return &model;
    return nullptr;
}

const CatalogueModel* ModelCatalogue::findFile(const QString& fileName) const
{
    for (const CatalogueModel& model : m_models)
        if (model.fileName == fileName)
            return &model;
    return nullptr;
}

QUrl ModelCatalogue::addressOf(const CatalogueModel& model) const
{
    return m_baseAddress.resolved(QUrl(model.fileName));
}

bool ModelCatalogue::setBaseAddress(const QUrl& address)
{
    if (!isBaseAddress(address))
        return false;
    m_baseAddress = address;
    return true;
}

bool ModelCatalogue::isModelFileName(const QString& fileName)
{
    return matchesWhole(QStringLiteral("[A-Za-z0-9][A-Za-z0-9._-]{0,120}\\.bin"), fileName);
}

bool ModelCatalogue::isBaseAddress(const QUrl& address)
{
    return address.isValid() && address.scheme() == QStringLiteral("https") && !address.host().isEmpty()
        && address.userInfo().isEmpty() && !address.hasQuery() && !address.hasFragment()
        && address.path(QUrl::FullyEncoded).endsWith(QLatin1Char('/'));
}

bool ModelCatalogue::isHostPattern(const QString& pattern)
{
    static const QString label = QStringLiteral("[a-z0-9]([a-z0-9-]{0,61}[a-z0-9])?");
    return matchesWhole(QStringLiteral("(\\*\\.%1\\.%1(\\.%1)*|%1(\\.%1)*)").arg(label), pattern);
}

} // namespace quillvane
