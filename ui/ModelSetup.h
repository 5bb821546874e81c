#pragma once

#include "engine/service/TranscriptionModel.h"
#include "models/ModelDownloader.h"
#include "models/ModelLibrary.h"
#include "core/FileChooser.h"
#include "ui/ModelListModel.h"

#include <QObject>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

// What the screens show about getting a speech model and what they can ask for:
// the offer to download the recommended model with its progress, the list of models,
// choosing, removing and adding one from a file the user picks in the desktop's file
// chooser. A model downloaded while none is in use becomes the one in use.
class ModelSetup : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created once by the application")
    Q_PROPERTY(bool offersDownload READ offersDownload NOTIFY offersDownloadChanged)
    Q_PROPERTY(QString downloadOfferText READ downloadOfferText CONSTANT)
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY downloadChanged)
    Q_PROPERTY(double progress READ progress NOTIFY downloadChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY downloadChanged)
    Q_PROPERTY(QString downloadStatus READ downloadStatus NOTIFY downloadChanged)
    Q_PROPERTY(QString actionStatus READ actionStatus NOTIFY actionStatusChanged)
    // The file chooser is open, or its file is being read.
    Q_PROPERTY(bool isChoosingFile READ isChoosingFile NOTIFY actionStatusChanged)
    Q_PROPERTY(QString catalogueProblem READ catalogueProblem CONSTANT)
    Q_PROPERTY(quillvane::ModelListModel* models READ models CONSTANT)

public:
    // The model offered to a user who has none: small enough for any computer.
    static inline const QString kRecommendedModel = QStringLiteral("base");

    ModelSetup(TranscriptionModel& transcriptionModel, ModelLibrary& library, ModelDownloader& downloader,
               FileChooser& fileChooser, QObject* parent = nullptr);

    // No engine and none loading: the user needs a model before anything works.
    bool offersDownload() const;
    // "Download the base model (142 MB)"; empty when the catalogue offers no such model.
    QString downloadOfferText() const { return m_downloadOfferText; }
    bool isDownloading() const { return m_downloader.isDownloading(); }
    double progress() const;
    QString progressText() const;
    QString downloadStatus() const { return m_downloader.status(); }
    // The last import's or removal's words.
    QString actionStatus() const;
    bool isImporting() const { return m_library.isImporting(); }
    bool isChoosingFile() const { return m_isChoosingFile || isImporting(); }
    QString catalogueProblem() const { return m_library.catalogueProblem(); }
    ModelListModel* models() const { return m_models; }

    Q_INVOKABLE void downloadRecommended();
    Q_INVOKABLE void download(const QString& name);
    Q_INVOKABLE void cancelDownload();
    Q_INVOKABLE void use(const QString& fileName);
    Q_INVOKABLE void remove(const QString& fileName);
    // Asks the user for a model file over that window and adds the one chosen.
    Q_INVOKABLE void chooseModelFile(QWindow* window);

    static QString formatTimeLeft(double seconds);

signals:
    void offersDownloadChanged();
    void downloadChanged();
    void actionStatusChanged();

private:
    void useDownloaded(const QString& path);
    QCoro::Task<> runChoice(QPointer<QWindow> window);
    QCoro::Task<> runImport(QString path);

    TranscriptionModel& m_transcriptionModel;
    ModelLibrary& m_library;
    ModelDownloader& m_downloader;
    FileChooser& m_fileChooser;
    ModelListModel* m_models;
    QString m_downloadOfferText;
    // A removal's or the file chooser's failure, shown over the last import's words.
    QString m_actionStatus;
    bool m_isChoosingFile = false;
};

} // namespace quillvane
