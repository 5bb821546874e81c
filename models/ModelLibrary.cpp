#include "models/ModelLibrary.h"

#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "models/PartialFile.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <whisper.h>

#include <algorithm>

namespace quillvane {

namespace {

// The first four bytes of every ggml model file: "ggml" as a little-endian number.
const QByteArray kModelMagic = QByteArrayLiteral("lmgg");
constexpr qint64 kCopyBlockBytes = 1024 * 1024;

// The file name an imported model gets: its own, with anything that could leave the
// folder or hide the file replaced.
QString importedFileName(const QString& sourceName)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    QString name = sourceName;
    name.replace(unsafe, QStringLiteral("_"));
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('-')))
        name.remove(0, 1);
    if (!name.endsWith(QStringLiteral(".bin")))
        name += QStringLiteral(".bin");
    if (!ModelCatalogue::isModelFileName(name))
        name = QStringLiteral("imported-model.bin");
    return name;
}

bool loaderAccepts(const QString& path)
{
    whisper_context* context =
        whisper_init_from_file_with_params(QFile::encodeName(path).constData(), whisper_context_default_params());
    whisper_free(context);
    return context != nullptr;
}

ModelImportError importErrorOf(const FileWriteFailure& failure)
{
    return failure.isOutOfSpace ? ModelImportError::noSpace : ModelImportError::writeFailed;
}

Result<void, ModelImportError> copyInto(QFile& source, PartialFile& target)
{
    if (!target.open(false))
        return ModelImportError::writeFailed;
    source.seek(0);
    QByteArray block;
    while (!(block = source.read(kCopyBlockBytes)).isEmpty()) {
        if (auto written = target.write(block); !written)
            return importErrorOf(written.error());
    }
    if (source.error() != QFileDevice::NoError)
        return ModelImportError::unreadable;
    return {};
}

// Runs off the main thread: the copy and the loader's reading take seconds for the
// large models.
Result<QString, ModelImportError> copyAndCheck(const QString& sourcePath, const QString& folder)
{
    const QFileInfo info(sourcePath);
    if (!info.exists())
        return ModelImportError::notFound;
    if (!info.isFile())
        return ModelImportError::notAFile;
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return ModelImportError::unreadable;
    if (source.read(kModelMagic.size()) != kModelMagic)
        return ModelImportError::notAModel;

    const QString fileName = importedFileName(info.fileName());
    const QString finalPath = QDir(folder).filePath(fileName);
    if (QFileInfo(finalPath).canonicalFilePath() == info.canonicalFilePath())
        return loaderAccepts(finalPath) ? Result<QString, ModelImportError>(fileName) : ModelImportError::damaged;
    if (!QDir().mkpath(folder))
        return ModelImportError::writeFailed;
    if (QStorageInfo(folder).bytesAvailable() < info.size())
        return ModelImportError::noSpace;

    PartialFile target(finalPath);
    if (auto copied = copyInto(source, target); !copied) {
        target.discard();
        return copied.error();
    }
    target.close();
    // The copy is what gets used, so the copy is what the loader reads.
    if (!loaderAccepts(target.partialPath())) {
        target.discard();
        return ModelImportError::damaged;
    }
    if (!target.commit()) {
        target.discard();
        return ModelImportError::writeFailed;
    }
    return fileName;
}

std::optional<QString> pathOf(const ModelLibraryEnvironment& environment, const QString& fileName)
{
    if (!ModelCatalogue::isModelFileName(fileName))
        return std::nullopt;
    const QFileInfo own(QDir(environment.modelsFolder).filePath(fileName));
    if (own.isFile())
        return own.absoluteFilePath();
    const std::optional<QString> bundled = environment.bundledModel ? environment.bundledModel() : std::nullopt;
    if (bundled && QFileInfo(*bundled).fileName() == fileName)
        return bundled;
    return std::nullopt;
}

} // namespace

std::optional<QString> findInstalledModel(const ModelCatalogue* catalogue, const ModelLibraryEnvironment& environment,
                                          const QString& nameOrFileName)
{
    if (catalogue) {
        if (const CatalogueModel* model = catalogue->find(nameOrFileName))
            return pathOf(environment, model->fileName);
    }
    return pathOf(environment, nameOrFileName);
}

ModelLibrary::ModelLibrary(Result<ModelCatalogue, CatalogueProblem> catalogue, ModelLibraryEnvironment environment,
                           UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_defaults(defaults)
{
    if (catalogue) {
        m_catalogue = std::move(catalogue).value();
        // A mirror address that is not an https folder is ignored: downloads then keep
        // to the published address instead of going anywhere a typing slip leads.
        if (const auto mirror = m_defaults.stringValue(kBaseAddressKey))
            (void)m_catalogue->setBaseAddress(QUrl(*mirror, QUrl::StrictMode));
    } else {
        m_catalogueProblem = localized("models.catalogue_error").arg(catalogue.error().detail);
    }
    refresh();
}

QString ModelLibrary::defaultModelsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/quillvane/Models");
}

std::optional<QString> ModelLibrary::installedPath(const QString& nameOrFileName) const
{
    return findInstalledModel(catalogue(), m_environment, nameOrFileName);
}

std::optional<QString> ModelLibrary::modelToLoad() const
{
    if (const auto selected = pathOf(m_environment, selectedFileName()))
        return selected;
    if (const auto bundled = m_environment.bundledModel ? m_environment.bundledModel() : std::nullopt)
        return bundled;
    // The folder as it is now: the user may have put a file there by hand.
    const QStringList files = QDir(m_environment.modelsFolder).entryList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        if (const auto path = pathOf(m_environment, file))
            return path;
    }
    return std::nullopt;
}

QString ModelLibrary::selectedFileName() const
{
    const QString selected = m_defaults.stringValue(kSelectedModelKey).value_or(QString());
    return ModelCatalogue::isModelFileName(selected) ? selected : QString();
}

bool ModelLibrary::select(const QString& fileName)
{
    if (!pathOf(m_environment, fileName))
        return false;
    if (selectedFileName() == fileName)
        return true;
    m_defaults.setString(kSelectedModelKey, fileName);
    emit selectionChanged();
    return true;
}

Result<void, ModelRemovalError> ModelLibrary::remove(const QString& fileName, const QString& inUsePath)
{
    const QString path = QDir(m_environment.modelsFolder).filePath(fileName);
    if (!ModelCatalogue::isModelFileName(fileName) || !QFileInfo(path).isFile())
        return pathOf(m_environment, fileName) ? ModelRemovalError::bundled : ModelRemovalError::notInstalled;
    if (!inUsePath.isEmpty() && QFileInfo(path).canonicalFilePath() == QFileInfo(inUsePath).canonicalFilePath())
        return ModelRemovalError::inUse;
    if (!QFile::remove(path))
        return ModelRemovalError::removeFailed;
    QFile::remove(PartialFile::partialPathOf(path));
    if (m_defaults.stringValue(kSelectedModelKey) == fileName) {
        m_defaults.remove(kSelectedModelKey);
        emit selectionChanged();
    }
    refresh();
    return {};
}

QCoro::Task<Result<QString, ModelImportError>> ModelLibrary::importFile(QString sourcePath)
{
    const QString shownName = QFileInfo(sourcePath).fileName();
    if (m_isImporting)
        co_return ModelImportError::busy;
    setImporting(true);
    setImportStatus(localized("models.import_checking").arg(shownName));
    QPointer<ModelLibrary> self(this);
    // A named future: GCC 12 mishandles temporaries inside co_await.
    QFuture<Result<QString, ModelImportError>> importing =
        QtConcurrent::run(&copyAndCheck, sourcePath, m_environment.modelsFolder);
    co_await importing;
    const Result<QString, ModelImportError> result = importing.result();
    if (!self)
        co_return result;
    refresh();
    if (result) {
        (void)select(result.value());
        setImportStatus(localized("models.import_done").arg(result.value()));
    } else {
        setImportStatus(describe(result.error(), shownName));
    }
    setImporting(false);
    co_return result;
}

void ModelLibrary::refresh()
{
    QList<InstalledModel> installed;
    const QDir folder(m_environment.modelsFolder);
    for (const QFileInfo& file : folder.entryInfoList({QStringLiteral("*.bin")}, QDir::Files, QDir::Name)) {
        if (ModelCatalogue::isModelFileName(file.fileName()))
            installed.append({file.fileName(), file.absoluteFilePath(), file.size(), true});
    }
    const std::optional<QString> bundled = m_environment.bundledModel ? m_environment.bundledModel() : std::nullopt;
    const bool bundledIsOwn = bundled && std::any_of(installed.cbegin(), installed.cend(), [&](const InstalledModel& model) {
        return QFileInfo(model.path).canonicalFilePath() == QFileInfo(*bundled).canonicalFilePath();
    });
    if (bundled && !bundledIsOwn) {
        const QFileInfo file(*bundled);
        installed.prepend({file.fileName(), file.absoluteFilePath(), file.size(), false});
    }
    if (installed == m_installed)
        return;
    m_installed = installed;
    emit installedModelsChanged();
}

void ModelLibrary::setImporting(bool importing)
{
    if (m_isImporting == importing)
        return;
    m_isImporting = importing;
    emit isImportingChanged();
}

void ModelLibrary::setImportStatus(const QString& status)
{
    if (m_importStatus == status)
        return;
    m_importStatus = status;
    emit importStatusChanged();
}

} // namespace quillvane
