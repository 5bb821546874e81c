#include "diagnostics/crash/CrashReportStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillvane::crash;

namespace {

void writeFile(const QString& path, const QByteArray& content = "x")
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

mode_t permissions(const QString& path)
{
    struct stat status = {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

// A file that cannot be deleted: a read-only folder stops a user, root needs the
// immutable attribute.
bool makeUndeletable(const QString& directory, const QString& file)
{
    if (::geteuid() != 0)
        return ::chmod(QFile::encodeName(directory).constData(), 0500) == 0;
    return QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), file}) == 0;
}

void makeDeletable(const QString& directory, const QString& file)
{
    if (::geteuid() != 0)
        ::chmod(QFile::encodeName(directory).constData(), 0700);
    else
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
}

} // namespace

TEST(CrashReportStoreTest, PreparesAnOwnerOnlyFolderWithItsParents)
{
    QTemporaryDir root;
    const CrashReportStore store(root.filePath(QStringLiteral("cache/app.quillvane.mac/CrashDiagnostics-v1")));
    ASSERT_TRUE(store.prepare());
    EXPECT_EQ(permissions(store.directory()), mode_t(0700));
    EXPECT_TRUE(store.prepare()) << "an existing folder is fine";
}

// A link where the folder belongs is never followed: not to write, not to delete.
TEST(CrashReportStoreTest, ASymbolicLinkIsRefusedAndPurgedAsALink)
{
    QTemporaryDir root;
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    writeFile(elsewhere + QStringLiteral("/precious.txt"));
    const QString linked = root.filePath(QStringLiteral("CrashDiagnostics-v1"));
    ASSERT_TRUE(QFile::link(elsewhere, linked));

    const CrashReportStore store(linked);
    EXPECT_FALSE(store.prepare());
    EXPECT_TRUE(store.purge());
    EXPECT_FALSE(QFileInfo(linked).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(linked));
    EXPECT_TRUE(QFile::exists(elsewhere + QStringLiteral("/precious.txt")));

    const QString dangling = root.filePath(QStringLiteral("dangling"));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("nowhere")), dangling));
    EXPECT_FALSE(CrashReportStore(dangling).prepare());
    EXPECT_TRUE(CrashReportStore(dangling).purge());
    EXPECT_FALSE(QFileInfo(dangling).isSymLink());
}

TEST(CrashReportStoreTest, KeepsTheNewestThreeAndClearsInterruptedWrites)
{
    QTemporaryDir root;
    const CrashReportStore store(root.filePath(QStringLiteral("reports")));
    ASSERT_TRUE(store.prepare());
    const QStringList names = {
        "crash-00000000001700000001-000000000-10.qvcrash", "crash-00000000001700000002-000000000-9.qvcrash",
        "crash-00000000001700000003-000000005-8.qvcrash",  "crash-00000000001700000003-000000007-7.qvcrash",
        "crash-00000000001700000004-000000000-6.qvcrash",
    };
    for (const QString& name : names)
        writeFile(store.directory() + QLatin1Char('/') + name);
    writeFile(store.directory() + QStringLiteral("/crash-00000000001700000005-000000000-5.tmp"));
    writeFile(store.directory() + QStringLiteral("/notes.txt"));

    const QStringList kept = store.takeStoredReports();
    ASSERT_EQ(kept.size(), 3);
    for (qsizetype index = 0; index < 3; ++index)
        EXPECT_EQ(QFileInfo(kept.at(index)).fileName(), names.at(index + 2));
    EXPECT_EQ(QDir(store.directory()).entryList(QDir::Files, QDir::Name),
              (QStringList{names.at(2), names.at(3), names.at(4), "notes.txt"}));
}

TEST(CrashReportStoreTest, PurgeRemovesEverythingAndReportsFailure)
{
    QTemporaryDir root;
    const CrashReportStore store(root.filePath(QStringLiteral("reports")));
    ASSERT_TRUE(store.prepare());
    ASSERT_TRUE(QDir().mkpath(store.directory() + QStringLiteral("/nested")));
    writeFile(store.directory() + QStringLiteral("/nested/a.qvcrash"));
    EXPECT_TRUE(store.purge());
    EXPECT_FALSE(QFileInfo::exists(store.directory()));
    EXPECT_TRUE(store.purge()) << "nothing there is nothing left";

    ASSERT_TRUE(store.prepare());
    const QString stuck = store.directory() + QStringLiteral("/crash-1.qvcrash");
    writeFile(stuck);
    ASSERT_TRUE(makeUndeletable(store.directory(), stuck));
    EXPECT_FALSE(store.purge());
    makeDeletable(store.directory(), stuck);
    EXPECT_TRUE(store.purge());
}
