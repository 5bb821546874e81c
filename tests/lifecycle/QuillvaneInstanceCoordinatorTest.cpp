#include "lifecycle/QuillvaneInstanceCoordinator.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using quillvane::QuillvaneInstanceCoordinator;

namespace {

struct Decision {
    bool isPrimary = false;
    qint64 pid = 0;
    std::optional<qint64> primaryPid;
};

// A probe process that has taken its decision and, when holding, keeps running.
class Probe {
public:
    Probe(const QString& lockDirectory, bool hold)
    {
        QStringList arguments{lockDirectory};
        if (hold)
            arguments << QStringLiteral("hold");
        m_process.start(QStringLiteral(INSTANCE_PROBE), arguments);
        m_process.waitForStarted();
        m_process.waitForReadyRead(10000);
        const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
        static const QRegularExpression format(QStringLiteral(R"(primary=(\d) pid=(\d+) primaryPid=(\S+))"));
        const QRegularExpressionMatch match = format.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        decision.isPrimary = match.captured(1) == QLatin1String("1");
        decision.pid = match.captured(2).toLongLong();
        if (match.captured(3) != QLatin1String("none"))
            decision.primaryPid = match.captured(3).toLongLong();
    }
    ~Probe()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(5000);
    }
    Decision decision;

private:
    QProcess m_process;
};

QString lockPath(const QTemporaryDir& dir)
{
    return dir.filePath(QStringLiteral("app.quillvane.test.instance.lock"));
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

} // namespace

TEST(InstanceCoordinatorTest, FirstLaunchIsPrimaryAndWritesItsPid)
{
    QTemporaryDir dir;
    const Probe first(dir.path(), true);
    EXPECT_TRUE(first.decision.isPrimary);
    EXPECT_EQ(first.decision.primaryPid, first.decision.pid);
    EXPECT_EQ(readAll(lockPath(dir)), QByteArray::number(first.decision.pid) + '\n');
    EXPECT_EQ(QFileInfo(lockPath(dir)).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther
                                                         | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
}

TEST(InstanceCoordinatorTest, SecondLaunchDefersToTheHolder)
{
    QTemporaryDir dir;
    const Probe first(dir.path(), true);
    const Probe second(dir.path(), false);
    EXPECT_FALSE(second.decision.isPrimary);
    EXPECT_EQ(second.decision.primaryPid, first.decision.pid);
    EXPECT_EQ(readAll(lockPath(dir)), QByteArray::number(first.decision.pid) + '\n');
}

TEST(InstanceCoordinatorTest, StaleLockFileIsTakenOver)
{
    QTemporaryDir dir;
    writeFile(lockPath(dir), "999999\nleft over by a crash");
    const Probe probe(dir.path(), false);
    EXPECT_TRUE(probe.decision.isPrimary);
    EXPECT_EQ(readAll(lockPath(dir)), QByteArray::number(probe.decision.pid) + '\n');
}

TEST(InstanceCoordinatorTest, HeldLockWithTextThatIsNoNumberLeavesThePrimaryUnknown)
{
    QTemporaryDir dir;
    writeFile(lockPath(dir), "not a pid\n");
    const int holder = ::open(QFile::encodeName(lockPath(dir)).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const Probe probe(dir.path(), false);
    ::close(holder);
    EXPECT_FALSE(probe.decision.isPrimary);
    EXPECT_FALSE(probe.decision.primaryPid);
}

TEST(InstanceCoordinatorTest, UnopenableLockFileMakesTheProcessSecondary)
{
    QTemporaryDir dir;
    const QString notAFolder = dir.filePath(QStringLiteral("file"));
    writeFile(notAFolder, "x");
    const Probe probe(notAFolder, false);
    EXPECT_FALSE(probe.decision.isPrimary);
    EXPECT_FALSE(probe.decision.primaryPid);
}

TEST(InstanceCoordinatorTest, RunningCopyWithoutTheLockKeepsPrecedence)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString notAFolder = elsewhere.filePath(QStringLiteral("file"));
    writeFile(notAFolder, "x");
    const Probe lockless(notAFolder, true);
    const Probe newcomer(dir.path(), false);
    EXPECT_FALSE(newcomer.decision.isPrimary);
    EXPECT_EQ(newcomer.decision.primaryPid, lockless.decision.pid);

    // The newcomer let the lock go again, so the next launch may take it.
    const int probe = ::open(QFile::encodeName(lockPath(dir)).constData(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
}

TEST(InstanceCoordinatorTest, ParsesTheLockFileLikeTheHolderWroteIt)
{
    const std::vector<std::pair<QByteArray, std::optional<qint32>>> cases = {
        {"4711\n", 4711},
        {"  +42 \r\n", 42},
        {"-7", -7},
        {QByteArray("12\0garbage", 10), 12},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"+-5", std::nullopt},
        {"2147483648", std::nullopt},
        {QByteArray(31, ' ') + "9", std::nullopt}, // past the 31 bytes a reader takes
    };
    for (const auto& [content, expected] : cases)
        EXPECT_EQ(QuillvaneInstanceCoordinator::parseProcessIdentifier(content), expected) << content.constData();
}
