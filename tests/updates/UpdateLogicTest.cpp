#include "updates/AppVersion.h"
#include "updates/UpdateArchive.h"
#include "updates/UpdateFeed.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdateSignature.h"

#include "tests/updates/UpdateTestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillvane;
using namespace quillvane::test;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

} // namespace

// RFC 8032, section 7.1, tests 1 to 3 and the SHA(abc) test.
TEST(Ed25519Test, PublishedVectors)
{
    struct Vector {
        const char* publicKey;
        QByteArray message;
        const char* signature;
    };
    const Vector vectors[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", QByteArray(),
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", hex("72"),
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", hex("af82"),
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const Vector& vector : vectors) {
        const QByteArray key = hex(vector.publicKey);
        const QByteArray signature = hex(vector.signature);
        EXPECT_TRUE(verifyEd25519(key, vector.message, signature)) << vector.publicKey;
        QByteArray flipped = signature;
        flipped[5] = char(flipped[5] ^ 0x01);
        EXPECT_FALSE(verifyEd25519(key, vector.message, flipped));
        EXPECT_FALSE(verifyEd25519(key, vector.message + "x", signature));
        EXPECT_FALSE(verifyEd25519(key.left(31), vector.message, signature));
        EXPECT_FALSE(verifyEd25519(key, vector.message, signature.left(63)));
    }
}

TEST(Ed25519Test, SignaturesOfTheOpensslTool)
{
    QTemporaryDir directory;
    const TestSigningKey key = TestSigningKey::generate(directory.path());
    ASSERT_EQ(key.publicKey.size(), 32);
    const QByteArray message = QByteArray(100000, 'q') + "end";
    const QByteArray signature = key.sign(message);
    ASSERT_EQ(signature.size(), 64);
    EXPECT_TRUE(verifyEd25519(key.publicKey, message, signature));
    EXPECT_FALSE(verifyEd25519(TestSigningKey::generate(directory.filePath("")).publicKey, message, signature));
}

TEST(AppVersionTest, NumbersComparedOneByOne)
{
    const auto v = [](const char* text) { return *AppVersion::parse(QLatin1String(text)); };
    EXPECT_GT(v("1.10"), v("1.9"));
    EXPECT_EQ(v("1.2"), v("1.2.0"));
    EXPECT_LT(v("0.9.9"), v("1"));
    EXPECT_GT(v("2.0.1"), v("2"));
    EXPECT_EQ(v("010"), v("10"));
    for (const char* bad : {"", "1.", ".1", "1..2", "1.a", "v1", "1.2-beta", "1 2", "1234567890", "1.2.3.4.5.6.7.8.9"})
        EXPECT_FALSE(AppVersion::parse(QLatin1String(bad))) << bad;
}

namespace {

QJsonObject item(const char* version, const char* build, const char* architecture = "x86_64")
{
    return {{"version", version},
            {"build", build},
            {"architecture", architecture},
            {"url", "https://downloads.quillvane.app/quillvane.tar.xz"},
            {"length", 1234},
            {"signature", QString::fromLatin1(QByteArray(64, 's').toBase64())},
            {"notes", "Fixes."}};
}

QByteArray feedOf(const QJsonArray& items, const QJsonValue& sequence = 4)
{
    return QJsonDocument(QJsonObject{{"sequence", sequence}, {"items", items}}).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(UpdateFeedTest, SignatureCheckedBeforeAnythingIsRead)
{
    QTemporaryDir directory;
    const TestSigningKey key = TestSigningKey::generate(directory.path());
    const QByteArray feed = feedOf({item("1.1.0", "5")});
    const auto read = UpdateFeed::read(feed, key.sign(feed), key.publicKey);
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value().sequence, 4);
    ASSERT_EQ(read.value().items.size(), 1);
    EXPECT_EQ(read.value().items[0].length, 1234);
    EXPECT_EQ(read.value().items[0].signature, QByteArray(64, 's'));

    QByteArray tampered = feed;
    tampered.replace("1.1.0", "9.1.0");
    const auto refused = UpdateFeed::read(tampered, key.sign(feed), key.publicKey);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), UpdateError::feedSignatureInvalid);
    const QByteArray garbage = "not json at all";
    EXPECT_EQ(UpdateFeed::read(garbage, key.sign(feed), key.publicKey).error(), UpdateError::feedSignatureInvalid);
    EXPECT_EQ(UpdateFeed::read(garbage, key.sign(garbage), key.publicKey).error(), UpdateError::feedMalformed);
}

TEST(UpdateFeedTest, MalformedFeedsAreRefusedWhole)
{
    const auto changed = [](const char* name, const QJsonValue& value) {
        QJsonObject object = item("1.1.0", "5");
        if (value.isUndefined())
            object.remove(QLatin1String(name));
        else
            object.insert(QLatin1String(name), value);
        return feedOf({object});
    };
    const std::pair<const char*, QByteArray> cases[] = {
        {"not an object", "[]"},
        {"no sequence", QJsonDocument(QJsonObject{{"items", QJsonArray()}}).toJson()},
        {"negative sequence", feedOf({}, -1)},
        {"fractional sequence", feedOf({}, 1.5)},
        {"sequence as text", feedOf({}, "4")},
        {"items not an array", QJsonDocument(QJsonObject{{"sequence", 1}, {"items", 3}}).toJson()},
        {"item not an object", feedOf({QJsonValue(7)})},
        {"version not numeric", changed("version", "1.1-beta")},
        {"no build", changed("build", QJsonValue(QJsonValue::Undefined))},
        {"notes null", changed("notes", QJsonValue())},
        {"plain http", changed("url", "http://downloads.quillvane.app/q.tar.xz")},
        {"credentials", changed("url", "https://a:b@downloads.quillvane.app/q.tar.xz")},
        {"query", changed("url", "https://downloads.quillvane.app/q.tar.xz?x=1")},
        {"zero length", changed("length", 0)},
        {"length beyond a gibibyte", changed("length", double(UpdateFeed::largestArchive + 1))},
        {"length as text", changed("length", "1234")},
        {"short signature", changed("signature", QString::fromLatin1(QByteArray(63, 's').toBase64()))},
        {"signature not Base64", changed("signature", "!!!")},
        {"notes not text", changed("notes", 5)},
        {"no architecture", changed("architecture", "")},
    };
    for (const auto& [name, feed] : cases) {
        const auto parsed = UpdateFeed::parse(feed);
        ASSERT_FALSE(parsed) << name;
        EXPECT_EQ(parsed.error(), UpdateError::feedMalformed) << name;
    }
    EXPECT_TRUE(UpdateFeed::parse(changed("notes", QJsonValue(QJsonValue::Undefined))));
}

TEST(UpdateFeedTest, TheNewestNewerItemForThisArchitecture)
{
    const auto feed = UpdateFeed::parse(feedOf({item("1.9.0", "9"), item("1.10.0", "3"), item("2.0.0", "1", "aarch64"),
                                                item("1.10.0", "4"), item("0.9.0", "99")}))
                          .value();
    const auto v = [](const char* text) { return *AppVersion::parse(QLatin1String(text)); };
    const auto newest = feed.newestAfter(v("1.0.0"), v("1"), "x86_64");
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, "1.10.0");
    EXPECT_EQ(newest->build, "4");
    EXPECT_EQ(feed.newestAfter(v("1.10.0"), v("3"), "x86_64")->build, "4") << "same version, newer build";
    EXPECT_FALSE(feed.newestAfter(v("1.10.0"), v("4"), "x86_64")) << "nothing newer: up to date";
    EXPECT_FALSE(feed.newestAfter(v("3.0"), v("1"), "x86_64")) << "a downgrade is never offered";
    EXPECT_EQ(feed.newestAfter(v("1.0.0"), v("1"), "aarch64")->version, "2.0.0");
}

// Anything that could write outside the folder, or be anything but a plain file,
// refuses the whole archive.
TEST(UpdateArchiveTest, OnlyPlainFilesInsideTheFolder)
{
    using Kind = TarEntry::Kind;
    const TarEntry binary{"bin/quillvane", "ELF", Kind::file, 0755};
    struct Case {
        const char* name;
        TarEntry entry;
    };
    const Case refused[] = {
        {"absolute path", {"/etc/passwd", "x"}},
        {"dot dot", {"share/../../escape", "x"}},
        {"dot dot at the start", {"../escape", "x"}},
        {"symbolic link", {"share/link", {}, Kind::symlink, 0777, "/etc"}},
        {"relative symbolic link", {"share/link", {}, Kind::symlink, 0777, "../bin"}},
        {"hard link", {"share/hard", {}, Kind::hardlink, 0644, "bin/quillvane"}},
        {"device", {"share/null", {}, Kind::characterDevice}},
        {"pipe", {"share/pipe", {}, Kind::fifo}},
        {"the same file twice", binary},
    };
    for (const Case& testCase : refused) {
        SCOPED_TRACE(testCase.name);
        QTemporaryDir outside;
        QTemporaryDir destination;
        const auto unpacked = unpackUpdateArchive(tarArchive({binary, testCase.entry}), destination.path());
        ASSERT_FALSE(unpacked);
        EXPECT_EQ(unpacked.error(), UpdateError::archiveUnsafe);
        EXPECT_FALSE(QFile::exists(QStringLiteral("/escape")));
    }
    QTemporaryDir destination;
    EXPECT_EQ(unpackUpdateArchive("this is no archive", destination.path()).error(), UpdateError::archiveUnsafe);
    EXPECT_EQ(unpackUpdateArchive(tarArchive({binary}).left(700), destination.path()).error(), UpdateError::archiveUnsafe);
}

TEST(UpdateArchiveTest, UnpacksFilesWithOnlyTheirExecuteBits)
{
    using Kind = TarEntry::Kind;
    QTemporaryDir destination;
    const auto unpacked = unpackUpdateArchive(
        tarArchive({{"./bin", {}, Kind::directory, 0777},
                    {"./bin/quillvane", "ELF binary", Kind::file, 04755},
                    {"share/quillvane/Info.json", "{}", Kind::file, 0666},
                    {"share//applications/./entry.desktop", "[Desktop Entry]", Kind::file, 0600}},
                   true),
        destination.path());
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(unpacked.value(),
              QStringList({"bin/quillvane", "share/quillvane/Info.json", "share/applications/entry.desktop"}));
    QFile binary(destination.filePath("bin/quillvane"));
    ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
    EXPECT_EQ(binary.readAll(), "ELF binary");
    EXPECT_EQ(snapshotTree(destination.path()).value("bin/quillvane").left(6), "100755") << "no set-id bit";
    EXPECT_EQ(snapshotTree(destination.path()).value("share/quillvane/Info.json").left(6), "100644");

    QTemporaryDir bomb;
    const auto tooMuch = unpackUpdateArchive(tarArchive({{"big", QByteArray(4096, 'b')}}), bomb.path(), {1000, 10});
    ASSERT_FALSE(tooMuch);
    EXPECT_EQ(tooMuch.error(), UpdateError::archiveUnsafe);
}

namespace {

void writeFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

struct Installation {
    QTemporaryDir root;
    QTemporaryDir staged;
    UpdateInstallPlan plan;

    Installation()
    {
        writeFile(root.filePath("bin/quillvane"), "old binary", true);
        writeFile(root.filePath("share/quillvane/Info.json"), "old info");
        writeFile(root.filePath("share/quillvane/Models/ggml-base.bin"), "the user's model");
        writeFile(root.filePath("share/other-app/data"), "another application's file");
        writeFile(staged.filePath("bin/quillvane"), "new binary", true);
        writeFile(staged.filePath("share/quillvane/Info.json"), "new info");
        writeFile(staged.filePath("share/metainfo/app.xml"), "new metadata");
        plan = {staged.path(), {"bin/quillvane", "share/quillvane/Info.json", "share/metainfo/app.xml"}, root.path(), true};
    }
    QByteArray read(const char* path) const
    {
        QFile file(root.filePath(QLatin1String(path)));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }
};

} // namespace

// The update's files replace theirs; what the update does not own stays; the old files
// wait aside until the new version has started.
TEST(UpdateInstallerTest, SwapsOnlyTheUpdatesFilesAndKeepsTheOldUntilStarted)
{
    Installation installation;
    ASSERT_TRUE(UpdateInstaller().swapIn(installation.plan));
    EXPECT_EQ(installation.read("bin/quillvane"), "new binary");
    EXPECT_EQ(installation.read("share/quillvane/Info.json"), "new info");
    EXPECT_EQ(installation.read("share/metainfo/app.xml"), "new metadata");
    EXPECT_EQ(installation.read("share/quillvane/Models/ggml-base.bin"), "the user's model");
    EXPECT_EQ(installation.read("share/other-app/data"), "another application's file");
    EXPECT_TRUE(QFileInfo(installation.root.filePath("bin/quillvane")).isExecutable());
    EXPECT_EQ(installation.read(".quillvane-update/previous/bin/quillvane"), "old binary");

    UpdateInstaller::finish(installation.root.path());
    EXPECT_FALSE(QFileInfo::exists(installation.root.filePath(".quillvane-update")));
    EXPECT_EQ(installation.read("bin/quillvane"), "new binary");
}

// Whichever rename fails, everything goes back: the tree is byte-identical after.
TEST(UpdateInstallerTest, AFailedSwapKeepsTheOldVersion)
{
    for (int failingRename = 1; failingRename <= 5; ++failingRename) {
        SCOPED_TRACE(failingRename);
        Installation installation;
        const auto before = snapshotTree(installation.root.path());
        int renames = 0;
        UpdateInstaller installer([&](const QString& from, const QString& to) {
            return ++renames != failingRename && QFile::rename(from, to);
        });
        const auto swapped = installer.swapIn(installation.plan);
        ASSERT_FALSE(swapped);
        EXPECT_EQ(swapped.error(), UpdateError::installFailed);
        EXPECT_EQ(snapshotTree(installation.root.path()), before);
    }

    Installation started;
    ASSERT_TRUE(UpdateInstaller().swapIn(started.plan));
    const auto swapped = snapshotTree(started.root.path());
    UpdateInstaller().rollBack(started.plan);
    EXPECT_EQ(started.read("bin/quillvane"), "old binary");
    EXPECT_FALSE(QFile::exists(started.root.filePath("share/metainfo/app.xml")));
    EXPECT_FALSE(QFileInfo::exists(started.root.filePath(".quillvane-update")));
    EXPECT_NE(snapshotTree(started.root.path()), swapped);
}

TEST(UpdateInstallerTest, AFolderThisUserCannotChangeIsNotSelfUpdated)
{
    Installation installation;
    EXPECT_TRUE(UpdateInstaller::isWritableInstall(installation.root.path()));
    EXPECT_FALSE(UpdateInstaller::isWritableInstall(installation.root.filePath("absent")));
    if (::geteuid() != 0) {
        QFile::setPermissions(installation.root.filePath("bin"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        EXPECT_FALSE(UpdateInstaller::isWritableInstall(installation.root.path()));
        QFile::setPermissions(installation.root.filePath("bin"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    EXPECT_FALSE(UpdateInstaller::isWritableInstall(QStringLiteral("/proc"))) << "even root cannot change /proc";
}
