#pragma once

#include "diagnostics/network/NetworkDownload.h"
#include "models/ModelCatalogue.h"
#include "models/ModelErrors.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QObject>
#include <QSslCertificate>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace quillvane {

class ModelLibrary;
class PartialFile;

// Downloads a catalogue model into the models folder. The bytes go to NAME.bin.partial
// and into a SHA-1 as they arrive; the file takes its real name only when its size and
// hash are the published ones, so no half-written or foreign file is ever loaded, and
// the model in use is never touched. A download cut off by the network keeps its
// partial file, and the next download of that model continues from it with a Range
// request; every other failure deletes it. Nothing is retried on its own.
class ModelDownloader : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDownloading READ isDownloading NOTIFY isDownloadingChanged)
    Q_PROPERTY(QString modelName READ modelName NOTIFY modelNameChanged)
    Q_PROPERTY(qint64 receivedBytes READ receivedBytes NOTIFY progressChanged)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY progressChanged)
    Q_PROPERTY(double bytesPerSecond READ bytesPerSecond NOTIFY progressChanged)
    Q_PROPERTY(double secondsRemaining READ secondsRemaining NOTIFY progressChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool hasFailed READ hasFailed NOTIFY statusChanged)

public:
    struct Settings {
        // The authorities trusted at the catalogue's hosts; empty: the system's store.
        QList<QSslCertificate> trustedAuthorities;
        std::chrono::milliseconds idleTimeout{30000};
        // Free bytes on the disk of a folder; the system's figure unless a test says otherwise.
        std::function<qint64(const QString& folder)> freeBytes;
    };

    ModelDownloader(ModelLibrary& library, Settings settings, QObject* parent = nullptr);
    ~ModelDownloader() override;

    bool isDownloading() const { return m_isDownloading; }
    // The model being downloaded, or the last one.
    QString modelName() const { return m_modelName; }
    // Counted from the start of the file, so a continued download starts where it stopped.
    qint64 receivedBytes() const { return m_receivedBytes; }
    qint64 totalBytes() const { return m_totalBytes; }
    // Over the last few seconds; 0 until there is a measure.
    double bytesPerSecond() const { return m_bytesPerSecond; }
    // -1 while unknown.
    double secondsRemaining() const;
    QString status() const { return m_status; }
    bool hasFailed() const { return m_lastFailure.has_value(); }
    std::optional<ModelDownloadFailure> lastFailure() const { return m_lastFailure; }

    // Starts downloading a catalogue model by name; returns at once. Ends in
    // downloaded() or failed(), exactly once per call.
    Q_INVOKABLE void download(const QString& name);
    // Stops the running download and deletes its partial file.
    Q_INVOKABLE void cancel();

signals:
    void isDownloadingChanged();
    void modelNameChanged();
    void progressChanged();
    void statusChanged();
    void downloaded(const QString& name, const QString& path);
    void failed(const QString& name, const quillvane::ModelDownloadFailure& failure);

private:
    QCoro::Task<> run(CatalogueModel model, QUrl address, QStringList redirectHosts);
    void takeStart(const DownloadStart& start);
    void takeBytes(const QByteArray& bytes);
    void takeEnd(const Result<void, NetworkFailure>& result);
    QCoro::Task<> finishVerified();
    void fail(const ModelDownloadFailure& failure);
    void succeed(const QString& path);
    void endTransfer();
    void measure(bool force);
    void setDownloading(bool downloading);
    void setStatus(const QString& status);

    ModelLibrary& m_library;
    Settings m_settings;
    CatalogueModel m_model;
    std::unique_ptr<PartialFile> m_file;
    std::unique_ptr<QCryptographicHash> m_hash;
    NetworkDownload* m_transfer = nullptr;
    bool m_isDownloading = false;
    bool m_isCancelRequested = false;
    QString m_modelName;
    qint64 m_receivedBytes = 0;
    qint64 m_totalBytes = 0;
    double m_bytesPerSecond = 0;
    // (milliseconds since the start, bytes received) of the last few seconds.
    std::deque<std::pair<qint64, qint64>> m_samples;
    QElapsedTimer m_clock;
    qint64 m_lastNotice = -1;
    QString m_status;
    std::optional<ModelDownloadFailure> m_lastFailure;
};

} // namespace quillvane
