#include "core/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using quillvane::UserDefaults;

namespace {

QString writeFile(const QTemporaryDir& dir, const QByteArray& content)
{
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

} // namespace

TEST(UserDefaultsTest, KeepsTypesApartAcrossRestarts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/defaults.json"));
    {
        UserDefaults defaults(path);
        defaults.setBool(QStringLiteral("flag"), false);
        defaults.setInteger(QStringLiteral("count"), 42);
        defaults.setDouble(QStringLiteral("ratio"), 0.25);
        defaults.setString(QStringLiteral("name"), QStringLiteral("YES"));
        defaults.setArray(QStringLiteral("list"), QJsonArray {QStringLiteral("de"), 2, true});
    }
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.boolValue(QStringLiteral("flag")), false);
    EXPECT_EQ(reopened.integerValue(QStringLiteral("count")), 42);
    EXPECT_EQ(reopened.doubleValue(QStringLiteral("ratio")), 0.25);
    EXPECT_EQ(reopened.stringValue(QStringLiteral("name")), QStringLiteral("YES"));
    EXPECT_EQ(reopened.arrayValue(QStringLiteral("list")), (QJsonArray {QStringLiteral("de"), 2, true}));

    // A value of another type is absent, not coerced.
    EXPECT_FALSE(reopened.boolValue(QStringLiteral("name")));
    EXPECT_FALSE(reopened.stringValue(QStringLiteral("flag")));
    EXPECT_FALSE(reopened.integerValue(QStringLiteral("ratio")));
    EXPECT_FALSE(reopened.boolValue(QStringLiteral("missing")));
    EXPECT_FALSE(reopened.arrayValue(QStringLiteral("name")));
    EXPECT_FALSE(reopened.stringValue(QStringLiteral("list")));

    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther;
    EXPECT_EQ(QFileInfo(path).permissions() & others, QFileDevice::Permissions());
}

TEST(UserDefaultsTest, NotifiesOnlyRealChanges)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    QSignalSpy changes(&defaults, &UserDefaults::valueChanged);
    defaults.setInteger(QStringLiteral("count"), 1);
    defaults.setInteger(QStringLiteral("count"), 1);
    defaults.remove(QStringLiteral("count"));
    defaults.remove(QStringLiteral("count"));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(defaults.contains(QStringLiteral("count")));
}

TEST(UserDefaultsTest, CorruptFileIsSetAsideAndStoreStartsEmpty)
{
    for (const QByteArray& content : {QByteArray("{\"flag\": tru"), QByteArray("[1, 2]"), QByteArray("\xff\xfe")}) {
        QTemporaryDir dir;
        const QString path = writeFile(dir, content);
        UserDefaults defaults(path);
        EXPECT_FALSE(defaults.contains(QStringLiteral("flag")));
        EXPECT_FALSE(defaults.lastError().isEmpty());

        QFile aside(path + QStringLiteral(".corrupt"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << content.constData();
        EXPECT_EQ(aside.readAll(), content);

        defaults.setBool(QStringLiteral("flag"), true);
        EXPECT_EQ(UserDefaults(path).boolValue(QStringLiteral("flag")), true);
    }
}

TEST(UserDefaultsTest, EarlierSetAsideCopiesAreKeptNumberedAFewAtMost)
{
    QTemporaryDir dir;
    for (int damage = 1; damage <= 5; ++damage) {
        const QString path = writeFile(dir, "{broken " + QByteArray::number(damage));
        const UserDefaults defaults(path);
        EXPECT_FALSE(defaults.lastError().isEmpty());
    }
    const QString path = dir.filePath(QStringLiteral("defaults.json"));
    const auto contentOf = [](const QString& file) {
        QFile aside(file);
        return aside.open(QIODevice::ReadOnly) ? aside.readAll() : QByteArray("(missing)");
    };
    EXPECT_EQ(contentOf(path + QStringLiteral(".corrupt")), "{broken 5");
    EXPECT_EQ(contentOf(path + QStringLiteral(".corrupt.1")), "{broken 4");
    EXPECT_EQ(contentOf(path + QStringLiteral(".corrupt.2")), "{broken 3");
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".corrupt.3")));
}

TEST(UserDefaultsTest, ADamagedFileThatCannotBeSetAsideIsNeverOverwritten)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "{\"flag\": tru");
    // Every place a copy could go is taken by a folder that can neither move nor go.
    for (const QString& suffix : {QStringLiteral(".corrupt"), QStringLiteral(".corrupt.1"), QStringLiteral(".corrupt.2")})
        ASSERT_TRUE(QDir().mkpath(path + suffix + QStringLiteral("/kept")));

    UserDefaults defaults(path);
    EXPECT_FALSE(defaults.lastError().isEmpty());
    defaults.setBool(QStringLiteral("flag"), true);
    EXPECT_EQ(defaults.boolValue(QStringLiteral("flag")), true) << "the choice holds for this run";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "{\"flag\": tru");
}

TEST(UserDefaultsTest, UnwritableLocationKeepsValueInMemoryAndSaysWhy)
{
    QTemporaryDir dir;
    const QString blocker = writeFile(dir, "not a folder");
    UserDefaults defaults(blocker + QStringLiteral("/defaults.json"));
    defaults.setString(QStringLiteral("name"), QStringLiteral("kept"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("name")), QStringLiteral("kept"));
    EXPECT_FALSE(defaults.lastError().isEmpty());
}
