#pragma once

#include "history/HistoryClock.h"
#include "history/HistoryCrypto.h"
#include "history/HistoryFileSystem.h"
#include "history/HistoryTypes.h"
#include "history/SecretStore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <coroutine>
#include <list>
#include <optional>

#include <ostream>

namespace quillvane {

// Readable failure messages.
void PrintTo(const SavedTranscript& transcript, std::ostream* out);
void PrintTo(const RawAudioHistoryAsset& asset, std::ostream* out);

} // namespace quillvane

namespace quillvane::test {

QByteArray fromHex(const char* hex);
SymmetricKey testKey(char fill = 'k');
QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);
// The permission bits of a file or directory, e.g. 0600.
int permissionsOf(const QString& path);

// Runs the event loop until the task is done; also for results without a default value.
template <typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::optional<T> result;
    QCoro::waitFor([&]() -> QCoro::Task<> { result.emplace(co_await task); }());
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

template <typename T>
HistoryStatus statusOf(const HistoryResult<T>& result)
{
    return result ? HistoryStatus() : HistoryStatus(result.error());
}

// Reads the history's files with OpenSSL directly, following the documented layouts,
// so that the formats are checked independently of the code that writes them.
namespace independent {

// nonce (12) | ciphertext | tag (16), no associated data; none when it does not open.
std::optional<QByteArray> openContainer(const QByteArray& key, const QByteArray& container);
std::optional<QByteArray> openGcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& ciphertext,
                                  const QByteArray& tag, const QByteArray& associatedData);

struct RawAudioChunk {
    quint32 length = 0;
    qsizetype offset = 0; // of the length field in the file
    QByteArray nonce, ciphertext, tag;
    std::optional<QByteArray> plaintext; // none when the chunk does not authenticate
};

struct RawAudioFile {
    bool hasMagic = false;
    bool hasTerminator = false; // the file ends right after a zero length
    QList<RawAudioChunk> chunks;
    QByteArray pcm() const;
};

// Chunk i is opened with the associated data "QVRAUD01" + i (u64 BE) + length (u32 BE).
RawAudioFile readRawAudio(const QByteArray& key, const QByteArray& file);

} // namespace independent

// An in-memory secret store that counts its calls. While locked its items read as
// interactionNotAllowed, and a lookup that may prompt waits for answerPrompts().
class FakeSecretStore final : public SecretStore {
    Q_OBJECT

public:
    SecretLookup findPassword(const QString& service, const QString& account) override;
    qint32 addPassword(const QString& service, const QString& account, const QByteArray& secret) override;
    QCoro::Task<SecretLookup> findPasswordAsync(QString service, QString account, SecretPrompt prompt) override;

    // Tells the observers, as the real service does.
    void setLocked(bool locked);
    // The user answers every open prompt, unlocking or not.
    void answerPrompts(bool unlock);
    // Asynchronous lookups answer again, the held ones first.
    void releaseLookups();

    QHash<QString, QByteArray> items; // "service/account" → secret
    std::optional<qint32> lookupFailure; // status every lookup returns instead
    std::optional<qint32> addFailure;
    bool isLocked = false;
    bool holdsLookups = false; // asynchronous lookups wait, as a store that does not answer
    int lookups = 0;
    int asyncLookups = 0;
    int adds = 0;
    int prompts = 0;

Q_SIGNALS:
    void promptsAnswered();
    void lookupsReleased();
};

// Wall time the test sets and waits that end when the test advances time.
class FakeHistoryClock final : public QObject, public HistoryClock {
public:
    explicit FakeHistoryClock(HistoryDate start = {800000000.0}) : m_now(start) {}

    HistoryDate now() const override { return m_now; }
    QCoro::Task<bool> sleep(std::chrono::seconds duration, const QObject* owner) override;

    // Moves the wall clock and the waits; waits that come due resume in order.
    void advance(double seconds);
    // Moves only the wall clock, as a change of the system time would.
    void setNow(HistoryDate now) { m_now = now; }
    qsizetype pendingSleeps() const { return qsizetype(m_sleepers.size()); }

private:
    struct Sleeper {
        double deadline;
        std::coroutine_handle<> coroutine;
        bool* elapsed;
        QMetaObject::Connection ownerGone;
    };
    class Wait;

    void resume(std::list<Sleeper>::iterator sleeper, bool elapsed);

    HistoryDate m_now;
    double m_elapsed = 0;
    std::list<Sleeper> m_sleepers;
};

// The real file system with faults switched on by the test.
class FaultyFileSystem final : public HistoryFileSystem {
public:
    HistoryStatus createPrivateDirectory(const QString& path) override;
    bool exists(const QString& path) override { return m_real.exists(path); }
    HistoryResult<QByteArray> readFile(const QString& path) override { return m_real.readFile(path); }
    HistoryStatus replaceFile(const QString& path, QByteArrayView bytes) override;
    HistoryStatus makeOwnerOnly(const QString& path) override;
    HistoryStatus removeItem(const QString& path) override;
    HistoryStatus moveItem(const QString& from, const QString& to) override;
    HistoryResult<QStringList> directoryEntries(const QString& path) override { return m_real.directoryEntries(path); }
    HistoryResult<std::unique_ptr<AppendableFile>> createNewFile(const QString& path) override;

    bool failDirectories = false;
    bool failReplace = false;
    bool failOwnerOnly = false;
    bool failRemove = false;
    bool failMove = false;
    bool failCreate = false;
    // Appends stop with an error after this many bytes in total, the last one partly written.
    std::optional<qint64> appendBudget;

private:
    PosixHistoryFileSystem m_real;
};

} // namespace quillvane::test
