#include "ui/ModelListModel.h"

#include "core/Localization.h"
#include "engine/service/TranscriptionModel.h"
#include "models/ModelDownloader.h"
#include "models/ModelLibrary.h"

#include <QFileInfo>

namespace quillvane {

namespace {

QString languagesText(ModelLanguages languages)
{
    return languages == ModelLanguages::english ? localized("models.languages_english")
                                                : localized("models.languages_multilingual");
}

bool isSameFile(const QString& one, const QString& other)
{
    return !one.isEmpty() && !other.isEmpty() && QFileInfo(one).canonicalFilePath() == QFileInfo(other).canonicalFilePath();
}

} // namespace

ModelListModel::ModelListModel(const TranscriptionModel& transcriptionModel, const ModelLibrary& library,
                               const ModelDownloader& downloader, QObject* parent)
    : QAbstractListModel(parent)
    , m_transcriptionModel(transcriptionModel)
    , m_library(library)
    , m_downloader(downloader)
    , m_rows(rows())
{
    connect(&transcriptionModel, &TranscriptionModel::engineChanged, this, &ModelListModel::rebuild);
    connect(&library, &ModelLibrary::installedModelsChanged, this, &ModelListModel::rebuild);
    connect(&downloader, &ModelDownloader::isDownloadingChanged, this, &ModelListModel::rebuild);
    connect(&downloader, &ModelDownloader::modelNameChanged, this, &ModelListModel::rebuild);
}

int ModelListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ModelListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row.name;
    case FileNameRole:
        return row.fileName;
    case DetailsRole:
        return row.details;
    case StateTextRole:
        return row.stateText;
    case IsInstalledRole:
        return row.isInstalled;
    case IsInUseRole:
        return row.isInUse;
    case IsDownloadingRole:
        return row.isDownloading;
    case CanDownloadRole:
        return row.canDownload;
    case CanUseRole:
        return row.canUse;
    case CanRemoveRole:
        return row.canRemove;
    default:
        return {};
    }
}

QHash<int, QByteArray> ModelListModel::roleNames() const
{
    return {{NameRole, "name"},           {FileNameRole, "fileName"},           {DetailsRole, "details"},
            {StateTextRole, "stateText"}, {IsInstalledRole, "isInstalled"},     {IsInUseRole, "isInUse"},
            {IsDownloadingRole, "isDownloading"}, {CanDownloadRole, "canDownload"}, {CanUseRole, "canUse"},
            {CanRemoveRole, "canRemove"}};
}

void ModelListModel::rebuild()
{
    QList<Row> fresh = rows();
    if (fresh == m_rows)
        return;
    if (fresh.size() != m_rows.size()) {
        beginResetModel();
        m_rows = std::move(fresh);
        endResetModel();
        return;
    }
    m_rows = std::move(fresh);
    emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

QList<ModelListModel::Row> ModelListModel::rows() const
{
    const QString inUse = m_transcriptionModel.modelPath();
    const QList<InstalledModel> installed = m_library.installedModels();
    const auto stateOf = [&](Row& row, const InstalledModel* file, const QString& uninstalledText) {
        row.isInstalled = file != nullptr;
        row.isInUse = file && isSameFile(file->path, inUse);
        row.canUse = row.isInstalled && !row.isInUse;
        row.canRemove = file && file->isRemovable && !row.isInUse;
        if (row.isInUse)
            row.stateText = localized("models.state_in_use");
        else if (!file)
            row.stateText = uninstalledText;
        else
            row.stateText = file->isRemovable ? localized("models.state_installed") : localized("models.state_included");
    };
    const auto installedFile = [&](const QString& fileName) -> const InstalledModel* {
        for (const InstalledModel& model : installed)
            if (model.fileName == fileName)
                return &model;
        return nullptr;
    };

    QList<Row> result;
    QStringList listed;
    if (const ModelCatalogue* catalogue = m_library.catalogue()) {
        for (const CatalogueModel& model : catalogue->models()) {
            Row row{model.name, model.fileName};
            row.details = QStringList{formatModelSize(model.bytes), languagesText(model.languages),
                                      localized(model.hintKey)}
                              .join(QStringLiteral(" · "));
            stateOf(row, installedFile(model.fileName), localized("models.state_not_installed"));
            row.isDownloading = m_downloader.isDownloading() && m_downloader.modelName() == model.name;
            row.canDownload = !row.isInstalled && !m_downloader.isDownloading();
            result.append(row);
            listed.append(model.fileName);
        }
    }
    for (const InstalledModel& model : installed) {
        if (listed.contains(model.fileName))
            continue;
        Row row{model.fileName, model.fileName, formatModelSize(model.bytes)};
        stateOf(row, &model, {});
        if (!row.isInUse && model.isRemovable)
            row.stateText = localized("models.state_added_from_file");
        result.append(row);
    }
    return result;
}

} // namespace quillvane
