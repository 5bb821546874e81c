#include "core/Localization.h"
#include "diagnostics/network/NetworkDownload.h"
#include "models/ModelCatalogue.h"
#include "models/ModelErrors.h"
#include "ui/ModelSetup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

QJsonObject validModel()
{
    return {{"name", "base"},
            {"file", "ggml-base.bin"},
            {"bytes", 147951465},
            {"sha1", "465707469ff3a37a2b9b8d8f89f2f99de7299dac"},
            {"languages", "multilingual"},
            {"hint", "models.hint_base"}};
}

QJsonObject validCatalogue()
{
    return {{"version", 1},
            {"baseAddress", "https://models.example.org/whisper/"},
            {"redirectHosts", QJsonArray{"files.example.org", "*.cdn.example.net"}},
            {"models", QJsonArray{validModel()}}};
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

QJsonObject withModel(const char* field, const QJsonValue& value)
{
    QJsonObject model = validModel();
    if (value.isUndefined())
        model.remove(field);
    else
        model.insert(field, value);
    QJsonObject catalogue = validCatalogue();
    catalogue.insert("models", QJsonArray{model});
    return catalogue;
}

QJsonObject with(const char* field, const QJsonValue& value)
{
    QJsonObject catalogue = validCatalogue();
    catalogue.insert(field, value);
    return catalogue;
}

} // namespace

// The file installed with the application offers the published models under their
// published names, sizes and hashes, and every hint it names has a text.
TEST(ModelCatalogueTest, TheInstalledCatalogueOffersThePublishedModels)
{
    const auto catalogue = ModelCatalogue::load(QStringLiteral(QUILLVANE_INSTALLED_CATALOGUE));
    ASSERT_TRUE(catalogue) << catalogue.error().detail.toStdString();
    QStringList names;
    for (const CatalogueModel& model : catalogue.value().models()) {
        names << model.name;
        EXPECT_EQ(model.fileName, QStringLiteral("ggml-%1.bin").arg(model.name));
        EXPECT_TRUE(hasLocalizedText(model.hintKey)) << model.hintKey.toStdString();
        EXPECT_EQ(model.languages == ModelLanguages::english, model.name.contains(QStringLiteral(".en")));
    }
    EXPECT_EQ(names, (QStringList{"tiny", "tiny.en", "base", "base.en", "small", "small.en", "medium", "medium.en",
                                  "large-v3-turbo", "large-v3-turbo-q5_0"}));
    const CatalogueModel* base = catalogue.value().find(QStringLiteral("base"));
    ASSERT_TRUE(base);
    EXPECT_EQ(base->bytes, 147951465);
    EXPECT_EQ(base->sha1.toHex(), "465707469ff3a37a2b9b8d8f89f2f99de7299dac");
    EXPECT_EQ(catalogue.value().addressOf(*base),
              QUrl(QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-base.bin")));
    // The public collection answers with a redirect to its file store.
    EXPECT_TRUE(NetworkDownload::isAllowedHost(QStringLiteral("cas-bridge.xethub.hf.co"),
                                               catalogue.value().redirectHosts()));
    EXPECT_TRUE(NetworkDownload::isAllowedHost(QStringLiteral("cdn-lfs.huggingface.co"),
                                               catalogue.value().redirectHosts()));
}

TEST(ModelCatalogueTest, MalformedCataloguesAreRefusedWithTheirReason)
{
    QJsonObject twice = validCatalogue();
    QJsonObject otherName = validModel();
    otherName.insert("name", "base-again");
    twice.insert("models", QJsonArray{validModel(), otherName});
    const struct {
        const char* name;
        QByteArray bytes;
        CatalogueError error;
    } cases[] = {
        {"not json", "{\"version\": 1,", CatalogueError::notJson},
        {"an array", "[]", CatalogueError::notJson},
        {"too large", QByteArray(ModelCatalogue::kMaximumFileBytes + 1, ' '), CatalogueError::tooLarge},
        {"no version", json(with("version", QJsonValue::Undefined)), CatalogueError::unsupportedVersion},
        {"version 2", json(with("version", 2)), CatalogueError::unsupportedVersion},
        {"plain http", json(with("baseAddress", "http://models.example.org/whisper/")), CatalogueError::badAddress},
        {"not a folder", json(with("baseAddress", "https://models.example.org/whisper")), CatalogueError::badAddress},
        {"with a query", json(with("baseAddress", "https://models.example.org/?x=/")), CatalogueError::badAddress},
        {"with a user", json(with("baseAddress", "https://me@models.example.org/")), CatalogueError::badAddress},
        // Decoded it ends in a slash; resolved against, the file would land one folder up.
        {"a folder ending in an encoded slash", json(with("baseAddress", "https://models.example.org/whisper/%2f")),
         CatalogueError::badAddress},
        {"a host with a path", json(with("redirectHosts", QJsonArray{"cdn.example.org/x"})), CatalogueError::badHost},
        {"a bare wildcard", json(with("redirectHosts", QJsonArray{"*"})), CatalogueError::badHost},
        {"a top-level wildcard", json(with("redirectHosts", QJsonArray{"*.org"})), CatalogueError::badHost},
        {"an upper-case host", json(with("redirectHosts", QJsonArray{"CDN.example.org"})), CatalogueError::badHost},
        {"no models", json(with("models", QJsonArray{})), CatalogueError::noModels},
        {"a model that is no object", json(with("models", QJsonArray{"base"})), CatalogueError::badModel},
        {"a path as file", json(withModel("file", "../ggml-base.bin")), CatalogueError::badModel},
        {"an absolute file", json(withModel("file", "/etc/ggml-base.bin")), CatalogueError::badModel},
        {"a hidden file", json(withModel("file", ".ggml-base.bin")), CatalogueError::badModel},
        {"not a .bin", json(withModel("file", "ggml-base.exe")), CatalogueError::badModel},
        {"a name with a slash", json(withModel("name", "base/en")), CatalogueError::badModel},
        {"no size", json(withModel("bytes", QJsonValue::Undefined)), CatalogueError::badModel},
        {"a size as text", json(withModel("bytes", "147951465")), CatalogueError::badModel},
        {"a fractional size", json(withModel("bytes", 1.5)), CatalogueError::badModel},
        {"a negative size", json(withModel("bytes", -1)), CatalogueError::badModel},
        {"a size beyond reason", json(withModel("bytes", 1e15)), CatalogueError::badModel},
        {"a short hash", json(withModel("sha1", "4657074")), CatalogueError::badModel},
        {"an upper-case hash", json(withModel("sha1", "465707469FF3A37A2B9B8D8F89F2F99DE7299DAC")), CatalogueError::badModel},
        {"unknown languages", json(withModel("languages", "klingon")), CatalogueError::badModel},
        {"a hint that is no key", json(withModel("hint", "Quick and small.")), CatalogueError::badModel},
        {"listed twice", json(twice), CatalogueError::duplicateModel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto catalogue = ModelCatalogue::parse(c.bytes);
        ASSERT_FALSE(catalogue);
        EXPECT_EQ(catalogue.error().error, c.error);
        EXPECT_FALSE(catalogue.error().detail.isEmpty());
    }
    EXPECT_TRUE(ModelCatalogue::parse(json(validCatalogue())));
    const auto missing = ModelCatalogue::load(QStringLiteral("/nonexistent/ModelCatalogue.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error, CatalogueError::unreadable);
}

// Stated sizes never understate the disk space a model takes: the published base model
// of 147 951 465 bytes is offered as 142 MB. Progress rounds down, so a download one
// byte short of it reads 141 MB, not 142 MB of 142 MB.
TEST(ModelCatalogueTest, SizesAreRoundedUpAndProgressDownInBinaryUnits)
{
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {1, "1 MB"},
        {1024 * 1024, "1 MB"},
        {1024 * 1024 + 1, "2 MB"},
        {77691713, "75 MB"},
        {147951465, "142 MB"},
        {487601967, "466 MB"},
        {1024ll * 1024 * 1024 - 1, "1024 MB"},
        {1024ll * 1024 * 1024, "1.0 GB"},
        {1533763059, "1.5 GB"},
        {1624555275, "1.6 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatModelSize(c.bytes), QString::fromUtf8(c.text)) << c.bytes;

    const struct {
        qint64 bytes;
        const char* text;
    } received[] = {
        {0, "0 MB"},
        {1024 * 1024 - 1, "0 MB"},
        {147951464, "141 MB"},
        {1024ll * 1024 * 1024, "1.0 GB"},
        {1624555274, "1.5 GB"},
    };
    for (const auto& r : received)
        EXPECT_EQ(formatReceivedSize(r.bytes), QString::fromUtf8(r.text)) << r.bytes;

    const struct {
        double seconds;
        const char* text;
    } times[] = {{0.2, "1 s"}, {59, "59 s"}, {59.5, "1 min"}, {61, "2 min"}, {3600, "60 min"}};
    for (const auto& t : times)
        EXPECT_EQ(ModelSetup::formatTimeLeft(t.seconds), QString::fromUtf8(t.text)) << t.seconds;
}
