#include "core/Bundle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using quillvane::Bundle;

namespace {

QString writeInfo(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString path = dir.filePath(QStringLiteral("Info.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

} // namespace

TEST(BundleTest, ReadsTypedValuesAndTreatsOtherTypesAsAbsent)
{
    QTemporaryDir dir;
    const Bundle bundle(writeInfo(dir, R"({"CFBundleIdentifier": "app.example",
        "QuillvaneUpdatesEnabled": "YES", "QuillvaneUsageReportingReady": true,
        "QuillvaneSentryReportingReady": "yes"})"), {dir.path()});
    EXPECT_EQ(bundle.applicationIdentifier(), QStringLiteral("app.example"));
    EXPECT_TRUE(bundle.isSwitchOn(QStringLiteral("QuillvaneUpdatesEnabled")));
    EXPECT_FALSE(bundle.isSwitchOn(QStringLiteral("QuillvaneUsageReportingReady")));
    EXPECT_FALSE(bundle.isSwitchOn(QStringLiteral("QuillvaneSentryReportingReady")));
    EXPECT_FALSE(bundle.string(QStringLiteral("QuillvaneUsageReportingReady")));
    EXPECT_EQ(bundle.boolean(QStringLiteral("QuillvaneUsageReportingReady")), true);
    EXPECT_TRUE(bundle.loadError().isEmpty());
}

TEST(BundleTest, MissingOrMalformedInfoFallsBackToTheDefaultIdentifier)
{
    QTemporaryDir dir;
    const QList<QString> infoPaths = {
        dir.filePath(QStringLiteral("absent.json")),
        writeInfo(dir, "{ not json"),
    };
    for (const QString& path : infoPaths) {
        const Bundle bundle(path, {dir.path()});
        EXPECT_EQ(bundle.applicationIdentifier(), QStringLiteral("app.quillvane.mac"));
        EXPECT_FALSE(bundle.loadError().isEmpty());
    }
    const Bundle numericIdentifier(writeInfo(dir, R"({"CFBundleIdentifier": 7})"), {dir.path()});
    EXPECT_EQ(numericIdentifier.applicationIdentifier(), QStringLiteral("app.quillvane.mac"));
}

TEST(BundleTest, FindsResourcesInFolderOrder)
{
    QTemporaryDir first;
    QTemporaryDir second;
    QDir(second.path()).mkpath(QStringLiteral("Models"));
    QFile model(second.filePath(QStringLiteral("Models/ggml-base.bin")));
    model.open(QIODevice::WriteOnly);
    model.close();
    QDir(first.path()).mkpath(QStringLiteral("Models/ggml-base.bin")); // a folder is not a resource

    const Bundle bundle(first.filePath(QStringLiteral("Info.json")), {first.path(), second.path()});
    EXPECT_EQ(bundle.resourcePath(QStringLiteral("ggml-base"), QStringLiteral("bin"), QStringLiteral("Models")),
              QFileInfo(model).absoluteFilePath());
    EXPECT_FALSE(bundle.resourcePath(QStringLiteral("ggml-tiny"), QStringLiteral("bin"), QStringLiteral("Models")));
}
