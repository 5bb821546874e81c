#include "tests/history/HistoryTestSupport.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QtEndian>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>

namespace quillvane {

void PrintTo(const SavedTranscript& transcript, std::ostream* out)
{
    *out << uuidString(transcript.id).toStdString() << " " << caseName(transcript.status).toStdString() << " at "
         << transcript.createdAt.secondsSinceReferenceDate << ": \"" << transcript.text.left(40).toStdString() << "\"";
}

void PrintTo(const RawAudioHistoryAsset& asset, std::ostream* out)
{
    *out << asset.fileName.toStdString() << " until " << asset.expiresAt.secondsSinceReferenceDate;
}

} // namespace quillvane

namespace quillvane::test {
namespace {

HistoryError injected(const char* call, const QString& path)
{
    return HistoryError::file(HistoryFileError::fileSystem, QStringLiteral("%1 %2: injected fault").arg(QLatin1String(call), path));
}

class BudgetedFile final : public AppendableFile {
public:
    BudgetedFile(std::unique_ptr<AppendableFile> real, std::optional<qint64>& budget)
        : m_real(std::move(real)), m_budget(budget)
    {
    }

    HistoryStatus append(QByteArrayView bytes) override
    {
        if (!m_budget || *m_budget >= bytes.size()) {
            if (m_budget)
                *m_budget -= bytes.size();
            return m_real->append(bytes);
        }
        const qint64 allowed = *m_budget;
        *m_budget = 0;
        (void)m_real->append(bytes.first(allowed));
        return injected("write", QStringLiteral("(budget exhausted)"));
    }
    HistoryStatus truncate(qint64 size) override { return m_real->truncate(size); }
    HistoryStatus synchronize() override { return m_real->synchronize(); }
    HistoryStatus close() override { return m_real->close(); }

private:
    std::unique_ptr<AppendableFile> m_real;
    std::optional<qint64>& m_budget;
};

} // namespace

QByteArray fromHex(const char* hex)
{
    return QByteArray::fromHex(QByteArray(hex));
}

SymmetricKey testKey(char fill)
{
    return *SymmetricKey::fromBytes(QByteArray(symmetricKeySize, fill));
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

int permissionsOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

namespace independent {

std::optional<QByteArray> openGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& ciphertext,
                                  const QByteArray& tag, const QByteArray& associatedData)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* nonceBytes = reinterpret_cast<const unsigned char*>(nonce.constData());
    if (key.size() != 32 || nonce.size() != 12 || tag.size() != 16
        || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, keyBytes, nonceBytes) != 1)
        return std::nullopt;
    int length = 0;
    if (!associatedData.isEmpty()
        && EVP_DecryptUpdate(context.get(), nullptr, &length,
                             reinterpret_cast<const unsigned char*>(associatedData.constData()),
                             int(associatedData.size())) != 1)
        return std::nullopt;
    QByteArray plaintext(ciphertext.size(), '\0');
    if (!ciphertext.isEmpty()
        && EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plaintext.data()), &length,
                             reinterpret_cast<const unsigned char*>(ciphertext.constData()),
                             int(ciphertext.size())) != 1)
        return std::nullopt;
    QByteArray expectedTag = tag;
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, 16, expectedTag.data()) != 1
        || EVP_DecryptFinal_ex(context.get(), nullptr, &length) != 1)
        return std::nullopt;
    return plaintext;
}

std::optional<QByteArray> openContainer(const QByteArray& key, const QByteArray& container)
{
    if (container.size() < 28)
        return std::nullopt;
    return openGcm(key, container.left(12), container.mid(12, container.size() - 28), container.right(16), {});
}

QByteArray RawAudioFile::pcm() const
{
    QByteArray all;
    for (const RawAudioChunk& chunk : chunks)
        all += chunk.plaintext.value_or(QByteArray());
    return all;
}

RawAudioFile readRawAudio(const QByteArray& key, const QByteArray& file)
{
    RawAudioFile result;
    result.hasMagic = file.startsWith("QVRAUD01");
    qsizetype offset = 8;
    for (quint64 index = 0; offset + 4 <= file.size(); ++index) {
        const quint32 length = qFromBigEndian<quint32>(file.constData() + offset);
        if (length == 0) {
            result.hasTerminator = offset + 4 == file.size();
            break;
        }
        if (offset + 4 + 12 + qsizetype(length) + 16 > file.size())
            break;
        RawAudioChunk chunk;
        chunk.length = length;
        chunk.offset = offset;
        chunk.nonce = file.mid(offset + 4, 12);
        chunk.ciphertext = file.mid(offset + 16, length);
        chunk.tag = file.mid(offset + 16 + length, 16);
        QByteArray associated("QVRAUD01");
        associated.resize(20);
        qToBigEndian<quint64>(index, associated.data() + 8);
        qToBigEndian<quint32>(length, associated.data() + 16);
        chunk.plaintext = openGcm(key, chunk.nonce, chunk.ciphertext, chunk.tag, associated);
        result.chunks.append(chunk);
        offset += 4 + 12 + length + 16;
    }
    return result;
}

} // namespace independent

SecretLookup FakeSecretStore::findPassword(const QString& service, const QString& account)
{
    ++lookups;
    if (lookupFailure)
        return {*lookupFailure, std::nullopt};
    const auto item = items.constFind(service + QLatin1Char('/') + account);
    if (item == items.constEnd())
        return {secretstatus::itemNotFound, std::nullopt};
    if (isLocked)
        return {secretstatus::interactionNotAllowed, std::nullopt};
    return {secretstatus::success, *item};
}

qint32 FakeSecretStore::addPassword(const QString& service, const QString& account, const QByteArray& secret)
{
    ++adds;
    if (addFailure)
        return *addFailure;
    const QString name = service + QLatin1Char('/') + account;
    if (items.contains(name))
        return secretstatus::duplicateItem;
    if (isLocked)
        return secretstatus::interactionNotAllowed;
    items.insert(name, secret);
    return secretstatus::success;
}

QCoro::Task<SecretLookup> FakeSecretStore::findPasswordAsync(QString service, QString account, SecretPrompt prompt)
{
    ++asyncLookups;
    if (holdsLookups) {
        auto released = qCoro(this, &FakeSecretStore::lookupsReleased);
        co_await released;
    }
    if (isLocked && prompt == SecretPrompt::whenLocked) {
        ++prompts;
        auto answered = qCoro(this, &FakeSecretStore::promptsAnswered);
        co_await answered;
    }
    co_return findPassword(service, account);
}

void FakeSecretStore::setLocked(bool locked)
{
    isLocked = locked;
    emit lockStateChanged();
}

void FakeSecretStore::answerPrompts(bool unlock)
{
    isLocked = isLocked && !unlock;
    emit promptsAnswered();
    if (unlock)
        emit lockStateChanged();
}

void FakeSecretStore::releaseLookups()
{
    holdsLookups = false;
    emit lookupsReleased();
}

class FakeHistoryClock::Wait {
public:
    Wait(FakeHistoryClock& clock, double deadline, const QObject* owner)
        : m_clock(clock), m_deadline(deadline), m_owner(owner)
    {
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> coroutine)
    {
        auto& sleepers = m_clock.m_sleepers;
        const auto sleeper = sleepers.insert(sleepers.end(), {m_deadline, coroutine, &m_elapsed, {}});
        FakeHistoryClock* clock = &m_clock;
        sleeper->ownerGone = QObject::connect(m_owner, &QObject::destroyed, clock,
                                              [clock, sleeper] { clock->resume(sleeper, false); });
    }

    bool await_resume() const noexcept { return m_elapsed; }

private:
    FakeHistoryClock& m_clock;
    double m_deadline;
    const QObject* m_owner;
    bool m_elapsed = false;
};

QCoro::Task<bool> FakeHistoryClock::sleep(std::chrono::seconds duration, const QObject* owner)
{
    Wait wait(*this, m_elapsed + double(duration.count()), owner);
    const bool elapsed = co_await wait;
    co_return elapsed;
}

void FakeHistoryClock::advance(double seconds)
{
    m_now = m_now.addingSeconds(seconds);
    m_elapsed += seconds;
    // Resuming may add and remove sleepers, so the search starts over each time.
    for (;;) {
        const auto due = std::find_if(m_sleepers.begin(), m_sleepers.end(),
                                      [this](const Sleeper& sleeper) { return sleeper.deadline <= m_elapsed; });
        if (due == m_sleepers.end())
            return;
        resume(due, true);
    }
}

void FakeHistoryClock::resume(std::list<Sleeper>::iterator sleeper, bool elapsed)
{
    QObject::disconnect(sleeper->ownerGone);
    *sleeper->elapsed = elapsed;
    const std::coroutine_handle<> coroutine = sleeper->coroutine;
    m_sleepers.erase(sleeper);
    coroutine.resume();
}

HistoryStatus FaultyFileSystem::createPrivateDirectory(const QString& path)
{
    return failDirectories ? injected("mkdir", path) : m_real.createPrivateDirectory(path);
}

HistoryStatus FaultyFileSystem::replaceFile(const QString& path, QByteArrayView bytes)
{
    return failReplace ? injected("rename", path) : m_real.replaceFile(path, bytes);
}

HistoryStatus FaultyFileSystem::makeOwnerOnly(const QString& path)
{
    return failOwnerOnly ? injected("chmod", path) : m_real.makeOwnerOnly(path);
}

HistoryStatus FaultyFileSystem::removeItem(const QString& path)
{
    return failRemove ? injected("unlink", path) : m_real.removeItem(path);
}

HistoryStatus FaultyFileSystem::moveItem(const QString& from, const QString& to)
{
    return failMove ? injected("rename", from) : m_real.moveItem(from, to);
}

HistoryResult<std::unique_ptr<AppendableFile>> FaultyFileSystem::createNewFile(const QString& path)
{
    if (failCreate)
        return injected("open", path);
    auto file = m_real.createNewFile(path);
    if (!file)
        return file.error();
    return std::unique_ptr<AppendableFile>(std::make_unique<BudgetedFile>(std::move(file.value()), appendBudget));
}

} // namespace quillvane::test
