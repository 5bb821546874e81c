#include "ui/ModelSetup.h"

#include "core/Localization.h"

#include <QFileInfo>

#include <cmath>

namespace quillvane {

ModelSetup::ModelSetup(TranscriptionModel& transcriptionModel, ModelLibrary& library, ModelDownloader& downloader,
                       FileChooser& fileChooser, QObject* parent)
    : QObject(parent)
    , m_transcriptionModel(transcriptionModel)
    , m_library(library)
    , m_downloader(downloader)
    , m_fileChooser(fileChooser)
    , m_models(new ModelListModel(transcriptionModel, library, downloader, this))
{
    if (const ModelCatalogue* catalogue = m_library.catalogue()) {
        if (const CatalogueModel* recommended = catalogue->find(kRecommendedModel))
            m_downloadOfferText = localized("models.download_recommended")
                                      .arg(recommended->name, formatModelSize(recommended->bytes));
    }
    connect(&transcriptionModel, &TranscriptionModel::engineChanged, this, &ModelSetup::offersDownloadChanged);
    connect(&transcriptionModel, &TranscriptionModel::isLoadingChanged, this, &ModelSetup::offersDownloadChanged);
    connect(&downloader, &ModelDownloader::isDownloadingChanged, this, &ModelSetup::downloadChanged);
    connect(&downloader, &ModelDownloader::progressChanged, this, &ModelSetup::downloadChanged);
    connect(&downloader, &ModelDownloader::statusChanged, this, &ModelSetup::downloadChanged);
    connect(&downloader, &ModelDownloader::downloaded, this,
            [this](const QString&, const QString& path) { useDownloaded(path); });
    connect(&library, &ModelLibrary::importStatusChanged, this, &ModelSetup::actionStatusChanged);
    connect(&library, &ModelLibrary::isImportingChanged, this, &ModelSetup::actionStatusChanged);
}

bool ModelSetup::offersDownload() const
{
    return !m_transcriptionModel.isReady() && !m_transcriptionModel.isLoading();
}

double ModelSetup::progress() const
{
    const qint64 total = m_downloader.totalBytes();
    return total > 0 ? double(m_downloader.receivedBytes()) / double(total) : 0.0;
}

QString ModelSetup::progressText() const
{
    if (!m_downloader.isDownloading())
        return {};
    const QString received = formatReceivedSize(m_downloader.receivedBytes());
    const QString total = formatModelSize(m_downloader.totalBytes());
    const double speed = m_downloader.bytesPerSecond();
    const double left = m_downloader.secondsRemaining();
    if (speed <= 0 || left < 0)
        return localized("models.progress").arg(received, total);
    return localized("models.progress_detail")
        .arg(received, total, formatModelSize(qint64(speed)), formatTimeLeft(left));
}

QString ModelSetup::actionStatus() const
{
    return m_actionStatus.isEmpty() ? m_library.importStatus() : m_actionStatus;
}

QString ModelSetup::formatTimeLeft(double seconds)
{
    const qint64 whole = qint64(std::ceil(seconds));
    if (whole < 60)
        return localized("models.time_seconds").arg(whole);
    return localized("models.time_minutes").arg((whole + 59) / 60);
}

void ModelSetup::downloadRecommended()
{
    download(kRecommendedModel);
}

void ModelSetup::download(const QString& name)
{
    m_downloader.download(name);
}

void ModelSetup::cancelDownload()
{
    m_downloader.cancel();
}

void ModelSetup::use(const QString& fileName)
{
    if (m_library.select(fileName))
        m_transcriptionModel.useLocatedModel();
}

void ModelSetup::remove(const QString& fileName)
{
    const auto removed = m_library.remove(fileName, m_transcriptionModel.modelPath());
    m_actionStatus = removed ? QString() : describe(removed.error(), fileName);
    emit actionStatusChanged();
}

void ModelSetup::chooseModelFile(QWindow* window)
{
    if (isChoosingFile())
        return;
    m_actionStatus.clear();
    m_isChoosingFile = true;
    emit actionStatusChanged();
    runChoice(window);
}

QCoro::Task<> ModelSetup::runChoice(QPointer<QWindow> window)
{
    QPointer<ModelSetup> self(this);
    const FileChoiceRequest request{localized("models.choose_file_title"), localized("models.file_filter"),
                                    {QStringLiteral("*.bin")}};
    QCoro::Task<Result<QString, FileChoiceError>> choosing = m_fileChooser.chooseFileToOpen(request, window);
    const Result<QString, FileChoiceError> chosen = co_await choosing;
    if (!self)
        co_return;
    m_isChoosingFile = false;
    if (!chosen && chosen.error() == FileChoiceError::failed)
        m_actionStatus = localized("models.chooser_failed");
    emit actionStatusChanged();
    if (chosen)
        runImport(chosen.value());
}

QCoro::Task<> ModelSetup::runImport(QString path)
{
    QPointer<ModelSetup> self(this);
    // A named task: GCC 12 mishandles temporaries inside co_await.
    QCoro::Task<Result<QString, ModelImportError>> importing = m_library.importFile(path);
    const Result<QString, ModelImportError> imported = co_await importing;
    if (self && imported)
        m_transcriptionModel.useLocatedModel();
}

void ModelSetup::useDownloaded(const QString& path)
{
    // Someone who had no model wants the one they just fetched; someone who has one
    // chooses in the list when to move.
    if (m_transcriptionModel.isReady())
        return;
    (void)m_library.select(QFileInfo(path).fileName());
    m_transcriptionModel.useLocatedModel();
}

} // namespace quillvane
