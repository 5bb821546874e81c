#include "models/ModelDownloader.h"

#include "core/Localization.h"
#include "models/ModelLibrary.h"
#include "models/PartialFile.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStorageInfo>
#include <QtConcurrent/QtConcurrentRun>

namespace quillvane {

namespace {

constexpr qint64 kHashBlockBytes = 1024 * 1024;
// The speed is the average over this window, so that it neither jumps with every
// block nor lags behind a line that got faster or slower.
constexpr qint64 kSpeedWindowMs = 5000;
constexpr qint64 kShortestMeasureMs = 500;
constexpr qint64 kSampleIntervalMs = 50;
// Screens redraw the progress at most this often.
constexpr qint64 kNoticeIntervalMs = 100;

qint64 systemFreeBytes(const QString& folder)
{
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

// Feeds the bytes kept from an interrupted download to the hash; runs off the main
// thread, since a large model's partial file takes seconds to read.
bool hashKeptBytes(QCryptographicHash* hash, const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 left = bytes;
    while (left > 0) {
        const QByteArray block = file.read(std::min(left, kHashBlockBytes));
        if (block.isEmpty())
            return false;
        hash->addData(block);
        left -= block.size();
    }
    return true;
}

Result<void, FileWriteFailure> commitFile(PartialFile* file)
{
    return file->commit();
}

ModelDownloadFailure failureOfNetwork(const NetworkFailure& failure)
{
    switch (failure.error) {
    case NetworkError::unreachable:
        return {ModelDownloadError::unreachable, failure.status};
    case NetworkError::connectionFailed:
        return {ModelDownloadError::connectionFailed, failure.status};
    case NetworkError::tlsFailed:
        return {ModelDownloadError::tlsFailed, failure.status};
    case NetworkError::timedOut:
        return {ModelDownloadError::stalled, failure.status};
    case NetworkError::redirected:
        return {ModelDownloadError::redirectRefused, failure.status};
    case NetworkError::httpStatus:
        return {failure.status == 404 ? ModelDownloadError::notFound : ModelDownloadError::serverError, failure.status};
    case NetworkError::bodyTooLarge:
        return {ModelDownloadError::wrongSize, failure.status};
    case NetworkError::canceled:
        return {ModelDownloadError::canceled, failure.status};
    case NetworkError::sinkFailed:
        return {ModelDownloadError::writeFailed, failure.status};
    case NetworkError::outsideEndpoint:
    case NetworkError::protocolError:
        return {ModelDownloadError::protocolError, failure.status};
    }
    Q_UNREACHABLE();
}

ModelDownloadFailure failureOfDisk(const FileWriteFailure& failure, qint64 neededBytes)
{
    if (failure.isOutOfSpace)
        return {ModelDownloadError::noSpace, 0, neededBytes, failure.detail};
    return {ModelDownloadError::writeFailed, 0, 0, failure.detail};
}

} // namespace

ModelDownloader::ModelDownloader(ModelLibrary& library, Settings settings, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_settings(std::move(settings))
{
    if (!m_settings.freeBytes)
        m_settings.freeBytes = &systemFreeBytes;
}

ModelDownloader::~ModelDownloader()
{
    // A download cut off by quitting is continued next time, like one the network cut off.
    endTransfer();
}

double ModelDownloader::secondsRemaining() const
{
    if (m_bytesPerSecond <= 0)
        return -1;
    return double(m_totalBytes - m_receivedBytes) / m_bytesPerSecond;
}

void ModelDownloader::download(const QString& name)
{
    if (m_isDownloading) {
        emit failed(name, {ModelDownloadError::busy});
        return;
    }
    m_modelName = name;
    emit modelNameChanged();
    const ModelCatalogue* catalogue = m_library.catalogue();
    const CatalogueModel* model = catalogue ? catalogue->find(name) : nullptr;
    if (!model) {
        m_model = CatalogueModel{name};
        fail({ModelDownloadError::unknownModel});
        return;
    }
    m_isCancelRequested = false;
    m_lastFailure.reset();
    setDownloading(true);
    run(*model, catalogue->addressOf(*model), catalogue->redirectHosts());
}

void ModelDownloader::cancel()
{
    if (!m_isDownloading)
        return;
    m_isCancelRequested = true;
    // Before the transfer the preparation sees the request; once the file is verified
    // and being put in place, it is too late to lose it.
    if (m_transfer)
        fail({ModelDownloadError::canceled});
}

QCoro::Task<> ModelDownloader::run(CatalogueModel model, QUrl address, QStringList redirectHosts)
{
    m_model = model;
    const QString folder = m_library.modelsFolder();
    if (!QDir().mkpath(folder)) {
        fail({ModelDownloadError::folderUnavailable, 0, 0, folder});
        co_return;
    }
    m_file = std::make_unique<PartialFile>(QDir(folder).filePath(model.fileName));
    m_hash = std::make_unique<QCryptographicHash>(QCryptographicHash::Sha1);
    m_totalBytes = model.bytes;
    qint64 kept = QFileInfo(m_file->partialPath()).size();
    if (kept > model.bytes) {
        QFile::remove(m_file->partialPath());
        kept = 0;
    }
    if (kept > 0) {
        setStatus(localized("models.resuming").arg(model.name));
        QPointer<ModelDownloader> self(this);
        QFuture<bool> hashing = QtConcurrent::run(&hashKeptBytes, m_hash.get(), m_file->partialPath(), kept);
        co_await hashing;
        if (!self)
            co_return;
        if (m_isCancelRequested) {
            fail({ModelDownloadError::canceled});
            co_return;
        }
        if (!hashing.result()) {
            m_hash->reset();
            kept = 0;
        }
    }
    m_receivedBytes = kept;
    if (kept == model.bytes) {
        // Complete but never put in place, as when the application quit at that moment.
        co_await finishVerified();
        co_return;
    }
    const qint64 needed = model.bytes - kept;
    const qint64 free = m_settings.freeBytes(folder);
    if (free >= 0 && free < needed) {
        fail({ModelDownloadError::noSpace, 0, needed});
        co_return;
    }
    if (auto opened = m_file->open(kept > 0); !opened) {
        fail(failureOfDisk(opened.error(), needed));
        co_return;
    }
    setStatus(localized("models.downloading").arg(model.name));
    m_samples.clear();
    m_bytesPerSecond = 0;
    m_clock.start();
    measure(true);

    const NetworkEndpoint endpoint{address.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment),
                                   m_settings.trustedAuthorities, m_settings.trustedAuthorities.isEmpty()};
    m_transfer = new NetworkDownload(endpoint, {redirectHosts, m_settings.idleTimeout}, this);
    connect(m_transfer, &NetworkDownload::started, this, &ModelDownloader::takeStart);
    connect(m_transfer, &NetworkDownload::received, this, &ModelDownloader::takeBytes);
    connect(m_transfer, &NetworkDownload::finished, this, &ModelDownloader::takeEnd);
    m_transfer->start(address, kept);
}

void ModelDownloader::takeStart(const DownloadStart& start)
{
    if (start.firstByte != m_receivedBytes) {
        // A server that does not do ranges sends the whole file again.
        if (start.status != 200) {
            fail({ModelDownloadError::protocolError, start.status});
            return;
        }
        if (auto emptied = m_file->truncate(); !emptied) {
            fail(failureOfDisk(emptied.error(), m_model.bytes));
            return;
        }
        m_hash->reset();
        m_receivedBytes = 0;
        m_samples.clear();
        measure(true);
    }
    if (start.totalBytes >= 0 && start.totalBytes != m_model.bytes)
        fail({ModelDownloadError::wrongSize, start.status});
}

void ModelDownloader::takeBytes(const QByteArray& bytes)
{
    if (m_receivedBytes + bytes.size() > m_model.bytes) {
        fail({ModelDownloadError::wrongSize});
        return;
    }
    if (auto written = m_file->write(bytes); !written) {
        fail(failureOfDisk(written.error(), m_model.bytes - m_receivedBytes));
        return;
    }
    m_hash->addData(bytes);
    m_receivedBytes += bytes.size();
    measure(false);
}

void ModelDownloader::takeEnd(const Result<void, NetworkFailure>& result)
{
    if (!result) {
        fail(failureOfNetwork(result.error()));
        return;
    }
    endTransfer();
    finishVerified();
}

QCoro::Task<> ModelDownloader::finishVerified()
{
    measure(true);
    if (m_receivedBytes != m_model.bytes) {
        fail({ModelDownloadError::wrongSize});
        co_return;
    }
    if (m_hash->result() != m_model.sha1) {
        fail({ModelDownloadError::wrongHash});
        co_return;
    }
    setStatus(localized("models.verifying").arg(m_model.name));
    QPointer<ModelDownloader> self(this);
    // Writing a large file out to the disk takes a moment; the window stays responsive.
    QFuture<Result<void, FileWriteFailure>> committing = QtConcurrent::run(&commitFile, m_file.get());
    co_await committing;
    if (!self)
        co_return;
    if (const auto committed = committing.result(); !committed) {
        fail(failureOfDisk(committed.error(), 0));
        co_return;
    }
    succeed(m_file->finalPath());
}

void ModelDownloader::fail(const ModelDownloadFailure& failure)
{
    endTransfer();
    if (m_file) {
        // An empty partial file holds nothing to continue from.
        if (failure.keepsPartialFile() && m_receivedBytes > 0)
            m_file->close();
        else
            m_file->discard();
    }
    m_file.reset();
    m_lastFailure = failure;
    setStatus(describe(failure, m_model.name));
    measure(true);
    setDownloading(false);
    emit failed(m_model.name, failure);
}

void ModelDownloader::succeed(const QString& path)
{
    m_file.reset();
    setStatus(localized("models.downloaded").arg(m_model.name));
    setDownloading(false);
    m_library.refresh();
    emit downloaded(m_model.name, path);
}

void ModelDownloader::endTransfer()
{
    if (!m_transfer)
        return;
    m_transfer->disconnect(this);
    m_transfer->abort();
    m_transfer->deleteLater();
    m_transfer = nullptr;
}

void ModelDownloader::measure(bool force)
{
    const qint64 now = m_clock.isValid() ? m_clock.elapsed() : 0;
    if (force || m_samples.empty() || now - m_samples.back().first >= kSampleIntervalMs)
        m_samples.emplace_back(now, m_receivedBytes);
    while (m_samples.size() > 2 && now - m_samples.front().first > kSpeedWindowMs)
        m_samples.pop_front();
    const auto& [since, bytesThen] = m_samples.front();
    if (now - since >= kShortestMeasureMs)
        m_bytesPerSecond = double(m_receivedBytes - bytesThen) * 1000.0 / double(now - since);
    if (!force && m_lastNotice >= 0 && now - m_lastNotice < kNoticeIntervalMs)
        return;
    m_lastNotice = now;
    emit progressChanged();
}

void ModelDownloader::setDownloading(bool downloading)
{
    if (m_isDownloading == downloading)
        return;
    m_isDownloading = downloading;
    emit isDownloadingChanged();
}

void ModelDownloader::setStatus(const QString& status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}

} // namespace quillvane
