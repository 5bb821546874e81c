#include "history/EncryptedRawAudioWriter.h"

#include "history/HistoryTypes.h"
#include "history/RawAudioFormat.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>

#include <cmath>

namespace quillvane {
using rawaudio::chunkAssociatedData;
using rawaudio::magic;
using rawaudio::terminator;

qint16 pcmSampleValue(float sample)
{
    if (!std::isfinite(sample))
        return 0;
    if (sample >= 1.0f)
        return 32767;
    // Exact in double: a float times 32767 needs at most 39 significant bits.
    return qint16(std::lround(std::max(double(sample), -1.0) * 32767.0));
}

// Everything here is touched only on the writer's thread.
struct EncryptedRawAudioWriter::State {
    QString temporaryPath;
    std::unique_ptr<AppendableFile> file;
    std::shared_ptr<HistoryFileSystem> fileSystem;
    SymmetricKey key;
    QByteArray pendingPCM;
    quint64 chunkIndex = 0;
    qint64 totalPCMBytes = 0;
    qint64 sealedFileBytes = sizeof magic; // the file up to the end of its last whole chunk
    bool isClosed = false;
    // Set by the first failure; every later call reports it, so nothing is written after
    // bytes that may have stopped part-way.
    std::optional<HistoryError> failure;

    HistoryStatus append(const QList<float>& samples)
    {
        if (failure)
            return *failure;
        if (isClosed)
            return HistoryError::storage(HistoryStorageError::unavailable);
        qsizetype next = 0;
        for (;;) {
            if (pendingPCM.size() >= chunkByteCount) {
                if (auto status = sealChunk(); !status)
                    return fail(status.error());
            }
            if (next == samples.size())
                return {};
            const qsizetype count = std::min((chunkByteCount - pendingPCM.size()) / 2, samples.size() - next);
            const qsizetype offset = pendingPCM.size();
            pendingPCM.resize(offset + 2 * count);
            char* out = pendingPCM.data() + offset;
            for (qsizetype index = 0; index < count; ++index)
                qToLittleEndian(pcmSampleValue(samples[next + index]), out + 2 * index);
            next += count;
            totalPCMBytes += 2 * count;
        }
    }

    HistoryStatus sealChunk()
    {
        if (pendingPCM.isEmpty())
            return {};
        const auto length = quint32(pendingPCM.size());
        const auto box = crypto::seal(key, pendingPCM, chunkAssociatedData(chunkIndex, length));
        if (!box)
            return HistoryError::storage(HistoryStorageError::encryptionFailed);
        QByteArray header(4, Qt::Uninitialized);
        qToBigEndian(length, header.data());
        header.append(box->nonce);
        for (QByteArrayView part : {QByteArrayView(header), QByteArrayView(box->ciphertext), QByteArrayView(box->tag)}) {
            if (auto status = file->append(part); !status)
                return status;
        }
        sealedFileBytes += header.size() + box->ciphertext.size() + box->tag.size();
        pendingPCM.resize(0); // keeps the capacity for the next chunk
        ++chunkIndex;
        return {};
    }

    HistoryResult<std::optional<QString>> finish()
    {
        if (failure)
            return *failure;
        if (isClosed)
            return std::optional<QString>();
        for (auto step : {&State::sealChunk, &State::writeTerminator, &State::synchronize}) {
            if (auto status = (this->*step)(); !status)
                return fail(status.error());
        }
        isClosed = true;
        if (auto status = file->close(); !status) {
            failure = status.error();
            return status.error();
        }
        if (totalPCMBytes < 1) {
            (void)fileSystem->removeItem(temporaryPath);
            return std::optional<QString>();
        }
        return std::optional<QString>(temporaryPath);
    }

    HistoryStatus writeTerminator() { return file->append(QByteArrayView(terminator, sizeof terminator)); }

    // A write that stopped part-way leaves the start of a chunk or terminator behind; the
    // file is cut back to its last whole chunk so that the audio sealed before stays
    // readable. Nothing better can be done when even that fails.
    HistoryError fail(HistoryError error)
    {
        (void)file->truncate(sealedFileBytes);
        failure = error;
        return error;
    }
    HistoryStatus synchronize() { return file->synchronize(); }

    void discard()
    {
        if (!isClosed)
            (void)file->close();
        isClosed = true;
        pendingPCM.clear();
        if (fileSystem->exists(temporaryPath))
            (void)fileSystem->removeItem(temporaryPath);
    }
};

HistoryResult<std::unique_ptr<EncryptedRawAudioWriter>>
EncryptedRawAudioWriter::create(const QString& folder, const SymmetricKey& key,
                                std::shared_ptr<HistoryFileSystem> fileSystem, const QUuid& name)
{
    const QString path = folder + QLatin1Char('/') + partialFileName(name);
    auto file = fileSystem->createNewFile(path);
    if (!file) {
        HistoryError error = HistoryError::storage(HistoryStorageError::unavailable);
        error.detail = file.error().detail;
        return error;
    }
    if (auto status = file.value()->append(QByteArrayView(magic, sizeof magic)); !status) {
        (void)file.value()->close();
        (void)fileSystem->removeItem(path);
        return status.error();
    }
    auto state = std::make_shared<State>(State{path, std::move(file.value()), std::move(fileSystem), key});
    state->pendingPCM.reserve(chunkByteCount);
    return std::unique_ptr<EncryptedRawAudioWriter>(new EncryptedRawAudioWriter(path, std::move(state)));
}

QString EncryptedRawAudioWriter::partialFileName(const QUuid& name)
{
    return QStringLiteral(".capture-") + uuidString(name) + QStringLiteral(".partial");
}

EncryptedRawAudioWriter::EncryptedRawAudioWriter(QString temporaryPath, std::shared_ptr<State> state)
    : m_temporaryPath(std::move(temporaryPath))
    , m_state(std::move(state))
{
    m_executor.setMaxThreadCount(1);
}

EncryptedRawAudioWriter::~EncryptedRawAudioWriter() = default; // the pool waits for its queue

// The futures are made in statements of their own: GCC 12 destroys a lambda captured
// in a co_await expression a second time after the suspension.
QCoro::Task<HistoryStatus> EncryptedRawAudioWriter::append(QList<float> samples)
{
    auto appended = QtConcurrent::run(&m_executor, [state = m_state, samples = std::move(samples)] {
        return state->append(samples);
    });
    co_return co_await appended;
}

QCoro::Task<HistoryResult<std::optional<QString>>> EncryptedRawAudioWriter::finish()
{
    auto finished = QtConcurrent::run(&m_executor, [state = m_state] { return state->finish(); });
    co_return co_await finished;
}

QCoro::Task<> EncryptedRawAudioWriter::discard()
{
    auto discarded = QtConcurrent::run(&m_executor, [state = m_state] { state->discard(); });
    co_await discarded;
}

} // namespace quillvane
