#include "tests/history/HistoryStoreFixture.h"

#include <QDirIterator>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillvane {
namespace {

// Every file under the history directory with its bytes, to prove nothing changed.
QMap<QString, QByteArray> snapshot(const QString& directory)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(directory, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path, test::readBytes(path));
    }
    return files;
}

bool setImmutable(const QString& path, bool immutable)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
    if (descriptor < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(descriptor);
    return done;
}

// A directory in which this process can change nothing: read-only permissions for an
// ordinary user, the immutable attribute for root (who ignores permissions).
class UnwritableDirectory {
public:
    explicit UnwritableDirectory(QString path) : m_path(std::move(path))
    {
        m_active = ::geteuid() == 0 ? setImmutable(m_path, true)
                                    : ::chmod(QFile::encodeName(m_path).constData(), 0500) == 0;
    }
    ~UnwritableDirectory()
    {
        if (m_active && ::geteuid() == 0)
            setImmutable(m_path, false);
        else if (m_active)
            ::chmod(QFile::encodeName(m_path).constData(), 0700);
    }
    bool isActive() const { return m_active; }

private:
    QString m_path;
    bool m_active = false;
};

// The kernel refuses to let files of this process grow beyond the limit: a write
// stops part-way with EFBIG, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limited{bytes, m_previous.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
};

class HistoryFaultTest : public test::HistoryStoreFixture {
protected:
    // A history with transcripts, a manifest and one raw-audio file.
    void SetUp() override
    {
        auto store = openStore();
        ASSERT_TRUE(store->setRawAudioHistoryEnabled(true));
        for (int index = 0; index < 20; ++index)
            ASSERT_TRUE(store->saveTranscript(QStringLiteral("dictation %1 ").arg(index).repeated(20),
                                              TranscriptSource::pushToTalk));
        const auto record = store->beginLongFormTranscript(TranscriptCaptureMode::microphoneOnly);
        ASSERT_TRUE(record);
        recordingId = record.value().id;
        auto writer = store->makeRawAudioWriter();
        ASSERT_TRUE(writer && writer.value());
        ASSERT_TRUE(test::awaitTask(writer.value()->append(QList<float>(48000, 0.1f))));
        const auto finished = test::awaitTask(writer.value()->finish());
        ASSERT_TRUE(finished && finished.value());
        ASSERT_TRUE(store->finishLongFormTranscript(recordingId, QStringLiteral("recorded"), 3, true));
        ASSERT_TRUE(store->commitRawAudio(*finished.value(), recordingId, record.value().createdAt, 3));
        saved = store->transcripts();
        savedAssets = store->rawAudioAssets();
    }

    void expectUntouched(const QMap<QString, QByteArray>& before) const
    {
        EXPECT_EQ(snapshot(historyDirectory()), before);
    }

    QUuid recordingId;
    QList<SavedTranscript> saved;
    QHash<QUuid, RawAudioHistoryAsset> savedAssets;
};

TEST_F(HistoryFaultTest, ADamagedFileMakesTheStoreUnusableAndIsLeftAlone)
{
    const struct {
        const char* name;
        std::function<QByteArray(QByteArray)> damage;
    } damages[] = {
        {"nonce byte changed", [](QByteArray bytes) { bytes[0] = char(bytes[0] ^ 0x80); return bytes; }},
        {"ciphertext byte changed", [](QByteArray bytes) { bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1); return bytes; }},
        {"tag byte changed", [](QByteArray bytes) { bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 1); return bytes; }},
        // Random ciphertext bytes can be equal: swap the first pair that differs.
        {"two bytes swapped", [](QByteArray bytes) {
             qsizetype other = 40;
             while (bytes[other] == bytes[20])
                 ++other;
             std::swap(bytes[20], bytes[other]);
             return bytes;
         }},
        {"last byte cut", [](QByteArray bytes) { bytes.chop(1); return bytes; }},
        {"cut to 27 bytes", [](QByteArray bytes) { return bytes.left(27); }},
        {"empty", [](QByteArray) { return QByteArray(); }},
        {"byte added", [](QByteArray bytes) { return bytes + 'x'; }},
    };
    for (const QString& file : {transcriptFile(), manifestFile()}) {
        const QByteArray original = test::readBytes(file);
        for (const auto& damage : damages) {
            SCOPED_TRACE(QStringLiteral("%1, %2").arg(QFileInfo(file).fileName(), QLatin1String(damage.name)).toStdString());
            const QByteArray damaged = damage.damage(original);
            ASSERT_NE(damaged, original);
            test::writeBytes(file, damaged);
            const auto before = snapshot(historyDirectory());

            const auto store = openStore();
            EXPECT_FALSE(store->isUsable());
            EXPECT_EQ(store->errorMessage(), localized("history.load_failed"));
            const HistoryStatus save = store->saveTranscript(QStringLiteral("more"), TranscriptSource::pushToTalk);
            ASSERT_FALSE(save);
            EXPECT_EQ(save.error(), HistoryStorageError::unavailable);
            clock->advance(3600);
            expectUntouched(before);
        }
        test::writeBytes(file, original);
    }
    const auto repaired = openStore();
    EXPECT_TRUE(repaired->isUsable());
    EXPECT_EQ(repaired->transcripts(), saved);
    EXPECT_EQ(repaired->rawAudioAssets(), savedAssets);
}

TEST_F(HistoryFaultTest, AMissingKeyMakesTheFilesUnreadableWithoutTouchingThem)
{
    const auto keyItems = secrets->items;
    secrets->items.clear();
    const auto before = snapshot(historyDirectory());
    {
        const auto store = openStore();
        EXPECT_FALSE(store->isUsable());
        EXPECT_EQ(store->errorMessage(), localized("history.load_failed"));
        EXPECT_FALSE(store->saveTranscript(QStringLiteral("x"), TranscriptSource::pushToTalk));
    }
    expectUntouched(before);
    EXPECT_EQ(secrets->adds, 1) << "only the first write of the set-up created a key";

    secrets->items = keyItems; // the keyring comes back
    const auto store = openStore();
    EXPECT_TRUE(store->isUsable());
    EXPECT_EQ(store->transcripts(), saved);
}

TEST_F(HistoryFaultTest, AnUnwritableHistoryFolderFailsWritesAndKeepsEverything)
{
    const auto store = openStore();
    const auto before = snapshot(historyDirectory());
    UnwritableDirectory lockedAudio(rawAudioFolder());
    UnwritableDirectory locked(historyDirectory());
    if (!locked.isActive() || !lockedAudio.isActive() || ::geteuid() != 0)
        GTEST_SKIP() << "an owner can always make the folder writable again; this needs root's immutable attribute";

    const std::function<HistoryStatus()> operations[] = {
        [&] { return store->saveTranscript(QStringLiteral("new"), TranscriptSource::pushToTalk); },
        [&] { return store->deleteTranscript(saved.last().id); },
        [&] { return store->setRetention(TranscriptRetention::sevenDays); },
        [&] { return test::statusOf(store->makeRawAudioWriter()); },
    };
    for (const auto& operation : operations) {
        const HistoryStatus status = operation();
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error(), HistoryFileError::fileSystem) << status.error().detail.toStdString();
    }
    EXPECT_EQ(store->transcripts(), saved);
    EXPECT_EQ(store->retention(), TranscriptRetention::thirtyDays);
    expectUntouched(before);
}

TEST_F(HistoryFaultTest, AFolderThatCannotBeCreatedFailsTheFirstWriteBeforeAnyKeyIsMade)
{
    const QString parent = root.path() + QStringLiteral("/locked");
    QDir().mkpath(parent);
    HistoryStoreEnvironment environment;
    environment.storageDirectory = parent + QStringLiteral("/Quillvane");
    auto fresh = std::make_shared<test::FakeSecretStore>();
    environment.secretStore = fresh;
    environment.clock = clock;
    UnwritableDirectory locked(parent);
    ASSERT_TRUE(locked.isActive());

    TranscriptHistoryStore store(defaults, environment);
    EXPECT_TRUE(store.isUsable());
    const HistoryStatus save = store.saveTranscript(QStringLiteral("nowhere to go"), TranscriptSource::pushToTalk);
    ASSERT_FALSE(save);
    EXPECT_EQ(save.error(), HistoryFileError::fileSystem);
    EXPECT_TRUE(store.transcripts().isEmpty());
    EXPECT_EQ(fresh->adds, 0);
}

TEST_F(HistoryFaultTest, AWriteThatStopsHalfwayLeavesTheOldFileAndMemory)
{
    auto store = openStore();
    const auto before = snapshot(historyDirectory());
    const QString longText = QStringLiteral("a long dictation ").repeated(400);
    const QString incoming = root.path() + QStringLiteral("/incoming.partial");
    test::writeBytes(incoming, "QVRAUD01");
    HistoryStatus save;
    HistoryStatus commit;
    {
        FileSizeLimit limit(rlim_t(QFileInfo(transcriptFile()).size()));
        save = store->saveTranscript(longText, TranscriptSource::pushToTalk);
    }
    {
        FileSizeLimit limit(rlim_t(QFileInfo(manifestFile()).size())); // one record more does not fit
        commit = store->commitRawAudio(incoming, saved.last().id, clock->now(), 1);
    }
    ASSERT_FALSE(save);
    EXPECT_EQ(save.error(), HistoryFileError::fileSystem);
    EXPECT_TRUE(save.error().detail.contains(qt_error_string(EFBIG))) << save.error().detail.toStdString();
    ASSERT_FALSE(commit);
    EXPECT_TRUE(commit.error().detail.contains(qt_error_string(EFBIG))) << commit.error().detail.toStdString();
    EXPECT_EQ(store->transcripts(), saved);
    EXPECT_EQ(store->rawAudioAssets(), savedAssets);
    expectUntouched(before); // no half-written, temporary or moved file is left either

    store.reset();
    store = openStore();
    EXPECT_EQ(store->transcripts(), saved);
    ASSERT_TRUE(store->saveTranscript(longText, TranscriptSource::pushToTalk));
}

TEST_F(HistoryFaultTest, ARawAudioChunkThatStopsHalfwayFailsTheAppend)
{
    const auto store = openStore();
    auto writer = store->makeRawAudioWriter();
    ASSERT_TRUE(writer && writer.value());
    const QString path = writer.value()->temporaryPath();
    // The second chunk stops part-way; the file goes back to the magic and the first.
    const qint64 oneWholeChunk = 8 + 4 + 12 + EncryptedRawAudioWriter::chunkByteCount + 16;
    HistoryStatus append;
    HistoryResult<std::optional<QString>> finish = std::optional<QString>();
    {
        FileSizeLimit limit(rlim_t(oneWholeChunk + 100000));
        append = test::awaitTask(writer.value()->append(QList<float>(300000, 0.3f)));
        finish = test::awaitTask(writer.value()->finish());
    }
    ASSERT_FALSE(append);
    EXPECT_EQ(append.error(), HistoryFileError::fileSystem);
    EXPECT_FALSE(finish) << "a writer never finishes after a failed write";
    EXPECT_EQ(QFileInfo(path).size(), oneWholeChunk);
    test::awaitTask(writer.value()->discard());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(HistoryFaultTest, FailedRawAudioStepsLeaveRecordsAndFilesConsistent)
{
    const auto store = openStore();
    const QString incoming = root.path() + QStringLiteral("/incoming.partial");
    const QUuid target = saved.last().id; // a dictation, which has no raw audio yet
    const QString targetFile = rawAudioFolder() + QLatin1Char('/') + rawAudioFileName(target);
    const auto before = snapshot(historyDirectory());

    const struct {
        const char* name;
        bool test::FaultyFileSystem::*fault;
        bool incomingStays;
    } faults[] = {
        {"move refused", &test::FaultyFileSystem::failMove, true},
        {"permissions refused", &test::FaultyFileSystem::failOwnerOnly, false},
        {"manifest not written", &test::FaultyFileSystem::failReplace, false},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        test::writeBytes(incoming, "QVRAUD01");
        (*fileSystem).*fault.fault = true;
        EXPECT_FALSE(store->commitRawAudio(incoming, target, clock->now(), 5));
        (*fileSystem).*fault.fault = false;
        EXPECT_EQ(QFileInfo::exists(incoming), fault.incomingStays);
        EXPECT_FALSE(QFileInfo::exists(targetFile));
        EXPECT_EQ(store->rawAudioAssets(), savedAssets);
        expectUntouched(before);
    }

    fileSystem->failRemove = true;
    EXPECT_FALSE(store->deleteTranscript(recordingId));
    EXPECT_FALSE(store->setRawAudioHistoryEnabled(false));
    fileSystem->failRemove = false;
    EXPECT_TRUE(store->rawAudioHistoryEnabled());
    EXPECT_EQ(store->transcripts(), saved);
    EXPECT_EQ(store->rawAudioAssets(), savedAssets);
    expectUntouched(before);
}

TEST_F(HistoryFaultTest, AWriterWhoseFileFailsReportsAndCanBeDiscarded)
{
    const auto store = openStore();
    auto writer = store->makeRawAudioWriter();
    ASSERT_TRUE(writer && writer.value());
    fileSystem->appendBudget = 1000;
    const HistoryStatus append = test::awaitTask(writer.value()->append(QList<float>(140000, 0.5f)));
    ASSERT_FALSE(append);
    EXPECT_EQ(append.error(), HistoryFileError::fileSystem);
    fileSystem->appendBudget.reset();
    test::awaitTask(writer.value()->discard());
    EXPECT_FALSE(QFileInfo::exists(writer.value()->temporaryPath()));
}

} // namespace
} // namespace quillvane
