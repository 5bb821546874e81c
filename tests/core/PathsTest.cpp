#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kIdentifier = QStringLiteral("app.quillvane.tests");

// Points the XDG variables at folders of the test and puts them back afterwards.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
            m_saved.emplace_back(name, qgetenv(name));
        qputenv("XDG_CACHE_HOME", m_root.filePath(QStringLiteral("cache")).toLocal8Bit());
        qunsetenv("XDG_RUNTIME_DIR");
    }
    void TearDown() override
    {
        for (const auto& [name, value] : m_saved) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

    QString folder(const QString& name, mode_t mode) const
    {
        const QString path = m_root.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path));
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        return path;
    }
    QString fallback() const { return m_root.filePath(QStringLiteral("cache/") + kIdentifier + QStringLiteral("/runtime")); }

    static mode_t modeOf(const QString& path)
    {
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 07777;
    }

    QTemporaryDir m_root;

private:
    std::vector<std::pair<const char*, QByteArray>> m_saved;
};

TEST_F(PathsTest, TheRuntimeFolderIsUsedOnlyWhenItIsPrivate)
{
    const QString privateRuntime = folder(QStringLiteral("run/private"), 0700);
    qputenv("XDG_RUNTIME_DIR", privateRuntime.toLocal8Bit());
    const auto chosen = quillvane::paths::privateRuntimeDirectory(kIdentifier);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen.value().toStdString(), privateRuntime.toStdString());

    // A runtime folder others may write to, or none at all: a folder of our own instead,
    // never the shared temporary folder.
    for (const QString& runtime : {folder(QStringLiteral("run/shared"), 01777), QString()}) {
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
        const auto fallback = quillvane::paths::privateRuntimeDirectory(kIdentifier);
        ASSERT_TRUE(fallback) << fallback.error().description.toStdString();
        EXPECT_EQ(fallback.value().toStdString(), this->fallback().toStdString());
        EXPECT_EQ(modeOf(fallback.value()), 0700u);
        EXPECT_EQ(QFileInfo(fallback.value()).ownerId(), ::getuid());
    }
}

TEST_F(PathsTest, AnOwnFallbackFolderOthersCouldEnterIsClosed)
{
    ASSERT_TRUE(QDir().mkpath(fallback()));
    ASSERT_EQ(::chmod(QFile::encodeName(fallback()).constData(), 0777), 0);
    const auto chosen = quillvane::paths::privateRuntimeDirectory(kIdentifier);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(modeOf(chosen.value()), 0700u);
}

TEST_F(PathsTest, AFallbackThatIsALinkOrAnotherUsersFolderIsRefused)
{
    const QString elsewhere = folder(QStringLiteral("elsewhere"), 0700);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(fallback()).path()));
    ASSERT_TRUE(QFile::link(elsewhere, fallback()));
    const auto linked = quillvane::paths::privateRuntimeDirectory(kIdentifier);
    EXPECT_FALSE(linked);

    if (::getuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    ASSERT_TRUE(QFile::remove(fallback()));
    ASSERT_TRUE(QDir().mkpath(fallback()));
    ASSERT_EQ(::chown(QFile::encodeName(fallback()).constData(), 65534, 65534), 0);
    const auto foreign = quillvane::paths::privateRuntimeDirectory(kIdentifier);
    ASSERT_FALSE(foreign);
    EXPECT_FALSE(foreign.error().description.isEmpty());
}

} // namespace
