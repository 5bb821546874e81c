#pragma once

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

class ModelDownloader;
class ModelLibrary;
class TranscriptionModel;

// The models of the catalogue in its order, then the other installed ones, with what
// each row may offer: download, use, remove.
class ModelListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ModelSetup")

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        FileNameRole,
        DetailsRole,
        StateTextRole,
        IsInstalledRole,
        IsInUseRole,
        IsDownloadingRole,
        CanDownloadRole,
        CanUseRole,
        CanRemoveRole,
    };

    ModelListModel(const TranscriptionModel& transcriptionModel, const ModelLibrary& library,
                   const ModelDownloader& downloader, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        QString name;
        QString fileName;
        QString details;
        QString stateText;
        bool isInstalled = false;
        bool isInUse = false;
        bool isDownloading = false;
        bool canDownload = false;
        bool canUse = false;
        bool canRemove = false;

        bool operator==(const Row&) const = default;
    };

    void rebuild();
    QList<Row> rows() const;

    const TranscriptionModel& m_transcriptionModel;
    const ModelLibrary& m_library;
    const ModelDownloader& m_downloader;
    QList<Row> m_rows;
};

} // namespace quillvane
