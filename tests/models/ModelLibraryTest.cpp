#include "core/UserDefaults.h"
#include "models/ModelLibrary.h"
#include "models/PartialFile.h"
#include "tests/support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class ModelLibraryTest : public testing::Test {
protected:
    QString own(const QString& fileName) const { return QDir(m_folder.path()).filePath(QStringLiteral("Models/") + fileName); }
    QString bundled() const { return QDir(m_folder.path()).filePath(QStringLiteral("app/Models/ggml-base.bin")); }
    QString defaultsPath() const { return QDir(m_folder.path()).filePath(QStringLiteral("defaults.json")); }

    std::unique_ptr<ModelLibrary> library(bool withBundled = true)
    {
        ModelLibraryEnvironment environment{QDir(m_folder.path()).filePath(QStringLiteral("Models")), {}};
        if (withBundled)
            environment.bundledModel = [path = bundled()]() -> std::optional<QString> {
                return QFileInfo(path).isFile() ? std::optional(path) : std::nullopt;
            };
        return std::make_unique<ModelLibrary>(ModelCatalogue::load(QStringLiteral(QUILLVANE_INSTALLED_CATALOGUE)),
                                              environment, m_defaults);
    }

    QTemporaryDir m_folder;
    UserDefaults m_defaults{QDir(m_folder.path()).filePath(QStringLiteral("defaults.json"))};
};

} // namespace

// The engine loads the user's choice when it is there; without it, the application's
// own model, then the first installed one. Leftovers of downloads and files that are
// not models never count, and a choice read from the settings file that is no plain
// file name leads nowhere outside the folder.
TEST_F(ModelLibraryTest, LoadsTheChoiceThenTheApplicationsModelThenAnyInstalledOne)
{
    writeFile(bundled(), "bundled");
    writeFile(own("ggml-tiny.bin"), "tiny");
    writeFile(own("ggml-small.bin"), "small");
    writeFile(own("ggml-medium.bin.partial"), "half");
    writeFile(own("notes.txt"), "notes");
    writeFile(QDir(m_folder.path()).filePath(QStringLiteral("outside.bin")), "outside");
    const struct {
        const char* name;
        const char* selected;
        bool withBundled;
        QString expected;
    } cases[] = {
        {"the choice", "ggml-tiny.bin", true, own("ggml-tiny.bin")},
        {"a choice no longer there", "ggml-medium.bin", true, bundled()},
        {"a half download", "ggml-medium.bin.partial", true, bundled()},
        {"no choice", nullptr, true, bundled()},
        {"a choice outside the folder", "../outside.bin", true, bundled()},
        {"nothing bundled", nullptr, false, own("ggml-small.bin")},
        {"an absolute choice", "/etc/passwd", false, own("ggml-small.bin")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.selected)
            m_defaults.setString(ModelLibrary::kSelectedModelKey, QString::fromUtf8(c.selected));
        else
            m_defaults.remove(ModelLibrary::kSelectedModelKey);
        EXPECT_EQ(library(c.withBundled)->modelToLoad(), std::optional(c.expected));
    }
    QFile::remove(own("ggml-tiny.bin"));
    QFile::remove(own("ggml-small.bin"));
    EXPECT_EQ(library(false)->modelToLoad(), std::nullopt);
}

TEST_F(ModelLibraryTest, FindsInstalledModelsByCatalogueNameOrFileName)
{
    writeFile(bundled(), "bundled");
    writeFile(own("ggml-small.en.bin"), "small.en");
    writeFile(own("my-model.bin"), "mine");
    const auto models = library();
    EXPECT_EQ(models->installedPath(QStringLiteral("small.en")), std::optional(own("ggml-small.en.bin")));
    EXPECT_EQ(models->installedPath(QStringLiteral("base")), std::optional(bundled()));
    EXPECT_EQ(models->installedPath(QStringLiteral("my-model.bin")), std::optional(own("my-model.bin")));
    EXPECT_EQ(models->installedPath(QStringLiteral("tiny")), std::nullopt);
    EXPECT_EQ(models->installedPath(QStringLiteral("../Models/my-model.bin")), std::nullopt);

    QStringList names;
    for (const InstalledModel& model : models->installedModels())
        names << model.fileName + (model.isRemovable ? QString() : QStringLiteral(" (app)"));
    EXPECT_EQ(names, (QStringList{"ggml-base.bin (app)", "ggml-small.en.bin", "my-model.bin"}));
}

TEST_F(ModelLibraryTest, TheChoiceIsKeptInTheUserDefaults)
{
    writeFile(own("ggml-small.bin"), "small");
    {
        const auto models = library();
        QSignalSpy changed(models.get(), &ModelLibrary::selectionChanged);
        EXPECT_FALSE(models->select(QStringLiteral("ggml-large-v3-turbo.bin")));
        EXPECT_TRUE(models->select(QStringLiteral("ggml-small.bin")));
        EXPECT_TRUE(models->select(QStringLiteral("ggml-small.bin")));
        EXPECT_EQ(changed.count(), 1);
    }
    UserDefaults reopened(defaultsPath());
    EXPECT_EQ(reopened.stringValue(ModelLibrary::kSelectedModelKey), QStringLiteral("ggml-small.bin"));
}

// Only the user's own files go, never the one the engine runs on, nor the
// application's own; removing the chosen one forgets the choice.
TEST_F(ModelLibraryTest, RemovesOnlyTheUsersModelsThatAreNotInUse)
{
    writeFile(bundled(), "bundled");
    writeFile(own("ggml-small.bin"), "small");
    writeFile(own("ggml-tiny.bin"), "tiny");
    writeFile(own("ggml-tiny.bin.partial"), "half");
    const auto models = library();
    ASSERT_TRUE(models->select(QStringLiteral("ggml-tiny.bin")));
    const struct {
        const char* fileName;
        ModelRemovalError error;
    } refusals[] = {
        {"ggml-small.bin", ModelRemovalError::inUse},
        {"ggml-base.bin", ModelRemovalError::bundled},
        {"ggml-medium.bin", ModelRemovalError::notInstalled},
        {"../app/Models/ggml-base.bin", ModelRemovalError::notInstalled},
    };
    for (const auto& r : refusals) {
        const auto removed = models->remove(QString::fromUtf8(r.fileName), own("ggml-small.bin"));
        ASSERT_FALSE(removed) << r.fileName;
        EXPECT_EQ(removed.error(), r.error) << r.fileName;
    }
    EXPECT_TRUE(QFile::exists(own("ggml-small.bin")));
    EXPECT_TRUE(QFile::exists(bundled()));

    QSignalSpy listChanged(models.get(), &ModelLibrary::installedModelsChanged);
    EXPECT_TRUE(models->remove(QStringLiteral("ggml-tiny.bin"), own("ggml-small.bin")));
    EXPECT_FALSE(QFile::exists(own("ggml-tiny.bin")));
    EXPECT_FALSE(QFile::exists(own("ggml-tiny.bin.partial")));
    EXPECT_EQ(models->selectedFileName(), QString());
    EXPECT_EQ(listChanged.count(), 1);
    EXPECT_EQ(models->modelToLoad(), std::optional(bundled()));
}

#ifdef QUILLVANE_FIXTURE_MODEL
// A file is added only when our loader reads the copy whole; anything else is refused
// with its reason and leaves the folder, and a model of the same name there, as they were.
TEST_F(ModelLibraryTest, ImportsOnlyFilesOurLoaderAccepts)
{
    const QByteArray model = contentsOf(QStringLiteral(QUILLVANE_FIXTURE_MODEL));
    ASSERT_GT(model.size(), 100000);
    const QString sources = QDir(m_folder.path()).filePath(QStringLiteral("sources/"));
    writeFile(sources + "notes.bin", "these are not weights");
    writeFile(sources + "ggml-base.bin", model.left(model.size() / 2));
    writeFile(sources + "empty.bin", {});
    writeFile(own("ggml-base.bin"), "the model in use");
    const auto models = library(false);
    const struct {
        QString path;
        ModelImportError error;
    } refusals[] = {
        {sources + "absent.bin", ModelImportError::notFound},
        {sources, ModelImportError::notAFile},
        {sources + "notes.bin", ModelImportError::notAModel},
        {sources + "empty.bin", ModelImportError::notAModel},
        {sources + "ggml-base.bin", ModelImportError::damaged},
    };
    for (const auto& r : refusals) {
        const auto imported = awaitTask(models->importFile(r.path));
        ASSERT_FALSE(imported) << r.path.toStdString();
        EXPECT_EQ(imported.error(), r.error) << r.path.toStdString();
        EXPECT_EQ(models->importStatus(), describe(r.error, QFileInfo(r.path).fileName()));
    }
    EXPECT_EQ(contentsOf(own("ggml-base.bin")), "the model in use");
    EXPECT_EQ(QDir(QFileInfo(own("x")).path()).entryList(QDir::Files), QStringList{"ggml-base.bin"});
    EXPECT_EQ(models->selectedFileName(), QString());

    writeFile(sources + "my model (v2).gguf", model);
    const auto imported = awaitTask(models->importFile(sources + "my model (v2).gguf"));
    ASSERT_TRUE(imported) << int(imported.error());
    EXPECT_EQ(imported.value(), QStringLiteral("my_model__v2_.gguf.bin"));
    EXPECT_EQ(contentsOf(own(imported.value())), model);
    EXPECT_FALSE(QFile::exists(PartialFile::partialPathOf(own(imported.value()))));
    EXPECT_EQ(models->selectedFileName(), imported.value());
    EXPECT_EQ(models->modelToLoad(), std::optional(own(imported.value())));
    EXPECT_FALSE(models->isImporting());

    // Choosing a file that is already in the folder selects it without copying.
    const auto again = awaitTask(models->importFile(own(imported.value())));
    ASSERT_TRUE(again);
    EXPECT_EQ(again.value(), imported.value());
}
#endif

TEST_F(ModelLibraryTest, AMirrorReplacesThePublishedAddressOnlyWhenItIsHttps)
{
    const struct {
        const char* mirror;
        const char* expected;
    } cases[] = {
        {"https://mirror.example.org/whisper/", "https://mirror.example.org/whisper/ggml-tiny.bin"},
        {"http://mirror.example.org/whisper/", "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin"},
        {"https://mirror.example.org/whisper", "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin"},
    };
    for (const auto& c : cases) {
        m_defaults.setString(ModelLibrary::kBaseAddressKey, QString::fromUtf8(c.mirror));
        const auto models = library();
        ASSERT_TRUE(models->catalogue());
        const ModelCatalogue& catalogue = *models->catalogue();
        EXPECT_EQ(catalogue.addressOf(*catalogue.find(QStringLiteral("tiny"))).toString(), QString::fromUtf8(c.expected))
            << c.mirror;
    }
}
