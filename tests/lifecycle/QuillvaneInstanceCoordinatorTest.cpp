#include "lifecycle/QuillvaneInstanceCoordinator.h"
#include "lifecycle/RunningProcesses.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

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

// A probe running the application's lifecycle. Several are started first and then
// told to decide at the same moment, as a double-click on a launcher starts them.
class RunningCopy {
public:
    explicit RunningCopy(const QString& lockDirectory)
    {
        m_process.start(QStringLiteral(INSTANCE_PROBE), {lockDirectory, QStringLiteral("run")});
        EXPECT_TRUE(m_process.waitForStarted());
    }
    ~RunningCopy()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }

    void decide() { m_process.write("\n"); }
    // The next line the copy prints, or an empty text when none comes in time.
    QByteArray nextLine()
    {
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        return m_process.readLine().trimmed();
    }
    bool finishesWithSuccess()
    {
        return m_process.waitForFinished(10000) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }
    void quit() { m_process.closeWriteChannel(); }

private:
    QProcess m_process;
};

Decision parseDecision(const QByteArray& line)
{
    static const QRegularExpression format(QStringLiteral(R"(primary=(\d) pid=(\d+) primaryPid=(\S+))"));
    const QRegularExpressionMatch match = format.match(QString::fromUtf8(line));
    EXPECT_TRUE(match.hasMatch()) << line.constData();
    Decision decision;
    decision.isPrimary = match.captured(1) == QLatin1String("1");
    decision.pid = match.captured(2).toLongLong();
    if (match.captured(3) != QLatin1String("none"))
        decision.primaryPid = match.captured(3).toLongLong();
    return decision;
}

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
        decision = parseDecision(m_process.readLine().trimmed());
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
    RunningCopy lockless(dir.path());
    lockless.decide();
    const Decision first = parseDecision(lockless.nextLine());
    ASSERT_TRUE(first.isPrimary);
    // A cleaner of the runtime folder removes the lock file under the running primary.
    ASSERT_TRUE(QFile::remove(lockPath(dir)));

    RunningCopy newcomer(dir.path());
    newcomer.decide();
    const Decision second = parseDecision(newcomer.nextLine());
    EXPECT_FALSE(second.isPrimary);
    EXPECT_EQ(second.primaryPid, first.pid);
    EXPECT_TRUE(newcomer.finishesWithSuccess());
    EXPECT_EQ(lockless.nextLine(), "activation");

    // The newcomer let the new lock go again, so the next launch may take it.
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

// Copies started at the same moment: the one that takes the lock stays primary, and
// every other hands over to it and quits, whatever the order in which they run.
TEST(InstanceCoordinatorTest, CopiesStartedTogetherLeaveExactlyOnePrimaryThatHearsTheOthers)
{
    for (const auto& [copies, rounds] : {std::pair{2, 20}, std::pair{6, 5}}) {
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(testing::Message() << copies << " copies, round " << round);
            QTemporaryDir dir;
            std::vector<std::unique_ptr<RunningCopy>> running;
            for (int index = 0; index < copies; ++index)
                running.push_back(std::make_unique<RunningCopy>(dir.path()));
            for (const auto& copy : running)
                copy->decide();

            std::vector<Decision> decisions;
            for (const auto& copy : running)
                decisions.push_back(parseDecision(copy->nextLine()));
            const auto primary = std::find_if(decisions.begin(), decisions.end(),
                                              [](const Decision& decision) { return decision.isPrimary; });
            ASSERT_EQ(std::count_if(decisions.begin(), decisions.end(),
                                    [](const Decision& decision) { return decision.isPrimary; }),
                      1);
            RunningCopy& survivor = *running[std::size_t(primary - decisions.begin())];
            for (std::size_t index = 0; index < running.size(); ++index) {
                if (decisions[index].isPrimary)
                    continue;
                EXPECT_EQ(decisions[index].primaryPid, primary->pid);
                EXPECT_TRUE(running[index]->finishesWithSuccess());
            }
            for (int request = 1; request < copies; ++request)
                ASSERT_EQ(survivor.nextLine(), "activation") << "request " << request;
            survivor.quit();
            EXPECT_TRUE(survivor.finishesWithSuccess());
        }
    }
}

namespace {

// No copy of ours to be found among the processes: only the lock tells.
class NoOtherCopies : public quillvane::RunningProcesses {
public:
    qint32 ownProcessIdentifier() const override { return qint32(::getpid()); }
    QList<qint32> sameExecutableProcessIdentifiers() const override { return {}; }
};

} // namespace

// A command from the command line finds the running primary by its lock and its socket,
// and where none runs (no lock, or a lock nobody holds) finds none and takes no lock.
TEST(InstanceCoordinatorTest, ACommandFindsTheRunningPrimaryAndNeverBecomesOne)
{
    const QString identifier = QStringLiteral("app.quillvane.test");
    const NoOtherCopies processes;
    QTemporaryDir dir;
    EXPECT_EQ(QuillvaneInstanceCoordinator::runningPrimary(identifier, dir.path(), processes), std::nullopt);
    EXPECT_FALSE(QFile::exists(lockPath(dir)));
    writeFile(lockPath(dir), "4242\n");
    EXPECT_EQ(QuillvaneInstanceCoordinator::runningPrimary(identifier, dir.path(), processes), std::nullopt);

    RunningCopy primary(dir.path());
    primary.decide();
    const Decision decision = parseDecision(primary.nextLine());
    ASSERT_TRUE(decision.isPrimary);
    EXPECT_EQ(QuillvaneInstanceCoordinator::runningPrimary(identifier, dir.path(), processes), decision.pid);
    primary.quit();
    ASSERT_TRUE(primary.finishesWithSuccess());
    EXPECT_EQ(QuillvaneInstanceCoordinator::runningPrimary(identifier, dir.path(), processes), std::nullopt);
}
