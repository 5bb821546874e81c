#include "diagnostics/QuillvaneInstallIdentity.h"

#include "core/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace quillvane;

TEST(InstallIdentityTest, MadeOnFirstUseStoredInUpperCaseAndKept)
{
    QTemporaryDir directory;
    UserDefaults defaults(directory.filePath(QStringLiteral("defaults.json")));
    ASSERT_FALSE(defaults.contains(QuillvaneInstallIdentity::defaultsKey));
    const QUuid identity = QuillvaneInstallIdentity::current(defaults);
    EXPECT_FALSE(identity.isNull());
    const QString stored = defaults.stringValue(QuillvaneInstallIdentity::defaultsKey).value_or(QString());
    EXPECT_EQ(stored.size(), 36);
    EXPECT_EQ(stored, stored.toUpper());
    EXPECT_EQ(QUuid::fromString(stored), identity);

    UserDefaults reopened(directory.filePath(QStringLiteral("defaults.json")));
    EXPECT_EQ(QuillvaneInstallIdentity::current(reopened), identity);
}

TEST(InstallIdentityTest, AStoredLowerCaseIdentityIsAcceptedAsItIs)
{
    QTemporaryDir directory;
    UserDefaults defaults(directory.filePath(QStringLiteral("defaults.json")));
    const QString lower = QStringLiteral("0b3a6f4e-1c2d-4e5f-8a9b-0c1d2e3f4a5b");
    defaults.setString(QuillvaneInstallIdentity::defaultsKey, lower);
    EXPECT_EQ(QuillvaneInstallIdentity::current(defaults), QUuid::fromString(lower));
    EXPECT_EQ(defaults.stringValue(QuillvaneInstallIdentity::defaultsKey), lower);
    EXPECT_EQ(QuillvaneInstallIdentity::canonicalText(QUuid::fromString(lower)),
              QStringLiteral("0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B"));
}

TEST(InstallIdentityTest, AnythingButAnIdentityIsReplacedOnce)
{
    const QString notIdentities[] = {
        QString(),
        QStringLiteral("not a uuid"),
        QStringLiteral("{0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B}"),
        QStringLiteral("0B3A6F4E1C2D4E5F8A9B0C1D2E3F4A5B"),
        QStringLiteral("00000000-0000-0000-0000-000000000000"),
    };
    for (const QString& stored : notIdentities) {
        SCOPED_TRACE(stored.toStdString());
        QTemporaryDir directory;
        UserDefaults defaults(directory.filePath(QStringLiteral("defaults.json")));
        defaults.setString(QuillvaneInstallIdentity::defaultsKey, stored);
        const QUuid replacement = QuillvaneInstallIdentity::current(defaults);
        EXPECT_FALSE(replacement.isNull());
        EXPECT_NE(defaults.stringValue(QuillvaneInstallIdentity::defaultsKey), stored);
        EXPECT_EQ(QuillvaneInstallIdentity::current(defaults), replacement);
    }
    QTemporaryDir directory;
    UserDefaults defaults(directory.filePath(QStringLiteral("defaults.json")));
    defaults.setBool(QuillvaneInstallIdentity::defaultsKey, true);
    const QUuid replacement = QuillvaneInstallIdentity::current(defaults);
    EXPECT_EQ(defaults.stringValue(QuillvaneInstallIdentity::defaultsKey), QuillvaneInstallIdentity::canonicalText(replacement));
}

// Two first calls at once must not make two identities.
TEST(InstallIdentityTest, ConcurrentFirstCallsAgree)
{
    QTemporaryDir directory;
    UserDefaults defaults(directory.filePath(QStringLiteral("defaults.json")));
    std::vector<QUuid> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < seen.size(); ++index)
        threads.emplace_back([&, index] { seen[index] = QuillvaneInstallIdentity::current(defaults); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(std::set<QUuid>(seen.begin(), seen.end()).size(), 1u);
}
