#include "diagnostics/feedback/FeedbackAnswer.h"
#include "diagnostics/feedback/FeedbackDeviceModel.h"
#include "diagnostics/feedback/FeedbackSubmission.h"
#include "diagnostics/feedback/UnicodeText.h"

#include "core/Bundle.h"
#include "core/UserDefaults.h"
#include "diagnostics/QuillvaneInstallIdentity.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace quillvane;

namespace {

const FeedbackSystemFacts kFacts{"6.1.0", "LENOVO 20XW0026GE", "en_GB", "Europe/Berlin"};
const QString kAccent = QString(QChar(0x0301));
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80");

class FeedbackSubmissionTest : public testing::Test {
protected:
    void SetUp() override { writeInfo({{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "42"}}); }

    void writeInfo(const QJsonObject& info)
    {
        QFile file(m_directory.filePath(QStringLiteral("Info.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(info).toJson());
        file.close();
        m_bundle.emplace(file.fileName(), QStringList{});
    }

    Result<FeedbackSubmission, FeedbackError> make(const QString& description, const QString& name = {},
                                                   const QString& email = {},
                                                   FeedbackSubmission::Kind kind = FeedbackSubmission::Kind::general)
    {
        return FeedbackSubmission::make(kind, description, name, email, m_defaults, *m_bundle, kFacts);
    }

    QTemporaryDir m_directory;
    UserDefaults m_defaults{m_directory.filePath(QStringLiteral("defaults.json"))};
    std::optional<Bundle> m_bundle;
};

} // namespace

// Limits count Unicode scalars, trimming knows Unicode's white space, and the address
// pattern's white space is Unicode's too. Checks run description, name, address.
TEST_F(FeedbackSubmissionTest, ValidationAtTheEdges)
{
    const QString ok = QStringLiteral("It works.");
    struct Case {
        const char* name;
        QString description;
        QString userName;
        QString email;
        std::optional<FeedbackError> error;
    };
    const Case cases[] = {
        {"spaces and line breaks only", QStringLiteral(" \n\t \r\n "), {}, {}, FeedbackError::description},
        {"Unicode spaces only", QStringLiteral("\u3000\u00A0\u2028\u2003\u0085"), {}, {}, FeedbackError::description},
        {"20000 scalars inside spaces", QStringLiteral("  ") + QString(20000, QLatin1Char('a')) + QStringLiteral("\n"),
         {}, {}, std::nullopt},
        {"20001 scalars", QString(20001, QLatin1Char('a')), {}, {}, FeedbackError::description},
        {"20000 scalars outside the basic plane", kEmoji.repeated(20000), {}, {}, std::nullopt},
        {"20001 scalars outside the basic plane", kEmoji.repeated(20001), {}, {}, FeedbackError::description},
        {"10000 accented letters are 20000 scalars", (QStringLiteral("e") + kAccent).repeated(10000), {}, {},
         std::nullopt},
        {"one more accented letter", (QStringLiteral("e") + kAccent).repeated(10000) + QStringLiteral("e"), {}, {},
         FeedbackError::description},
        {"name of 100 scalars", ok, QString(100, QLatin1Char('n')), {}, std::nullopt},
        {"name of 101 scalars", ok, QString(101, QLatin1Char('n')), {}, FeedbackError::name},
        {"name of 60 accented letters", ok, (QStringLiteral("a") + kAccent).repeated(60), {}, FeedbackError::name},
        {"name of 100 inside Unicode spaces", ok, QStringLiteral("\u3000") + QString(100, QLatin1Char('n')) + QStringLiteral("\u00A0"),
         {}, std::nullopt},
        {"address of 254", ok, {}, QString(250, QLatin1Char('a')) + QStringLiteral("@b.c"), std::nullopt},
        {"address of 255", ok, {}, QString(251, QLatin1Char('a')) + QStringLiteral("@b.c"), FeedbackError::email},
        {"no full stop after the at sign", ok, {}, QStringLiteral("ann@example"), FeedbackError::email},
        {"full stop with a character on each side", ok, {}, QStringLiteral("a@b.c"), std::nullopt},
        {"full stop right after the at sign", ok, {}, QStringLiteral("a@.c"), FeedbackError::email},
        {"full stop at the end", ok, {}, QStringLiteral("a@b."), FeedbackError::email},
        {"nothing before the at sign", ok, {}, QStringLiteral("@b.c"), FeedbackError::email},
        {"inner space", ok, {}, QStringLiteral("ann lee@example.org"), FeedbackError::email},
        {"inner ideographic space", ok, {}, QStringLiteral("ann@exam\u3000ple.org"), FeedbackError::email},
        {"inner no-break space", ok, {}, QStringLiteral("ann@example.o\u00A0rg"), FeedbackError::email},
        {"second at sign", ok, {}, QStringLiteral("ann@lee@example.org"), FeedbackError::email},
        {"surrounding spaces trimmed", ok, {}, QStringLiteral("  ann@example.org \n"), std::nullopt},
        {"letters beyond ASCII", ok, {}, QStringLiteral("jürgen@bücher.de"), std::nullopt},
        {"empty address is not checked", ok, {}, QStringLiteral("   "), std::nullopt},
        {"empty description and too long a name", QString(), QString(101, QLatin1Char('n')), {}, FeedbackError::description},
        {"too long a name and a bad address", ok, QString(101, QLatin1Char('n')), QStringLiteral("x"), FeedbackError::name},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto record = make(testCase.description, testCase.userName, testCase.email);
        ASSERT_EQ(record.hasValue(), !testCase.error.has_value());
        if (testCase.error) {
            EXPECT_EQ(record.error(), *testCase.error);
        }
    }
}

TEST_F(FeedbackSubmissionTest, TheInstallIdentityIsMadeOnlyForAValidRecord)
{
    ASSERT_FALSE(make(QString(), {}, {}));
    ASSERT_FALSE(make(QStringLiteral("fine"), {}, QStringLiteral("not an address")));
    EXPECT_FALSE(m_defaults.contains(QuillvaneInstallIdentity::defaultsKey));

    const auto record = make(QStringLiteral("fine"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record.value().user_uuid,
              QuillvaneInstallIdentity::canonicalText(QuillvaneInstallIdentity::current(m_defaults)));
}

// The exact bytes: members in their order, optionals left out, only what JSON must
// escape escaped, text as UTF-8.
TEST_F(FeedbackSubmissionTest, EncodedExactly)
{
    const QString identity = QStringLiteral("0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B");
    m_defaults.setString(QuillvaneInstallIdentity::defaultsKey, identity);

    const auto full = make(QStringLiteral(" Quote \" slash \\ / tab\tline\nbell\u0001 \u00E9") + kEmoji + QStringLiteral("\n"),
                           QStringLiteral(" Ann Lee "), QStringLiteral(" ann@example.org "), FeedbackSubmission::Kind::bug);
    ASSERT_TRUE(full);
    EXPECT_EQ(full.value().encoded(),
              QByteArray("{\"user_uuid\":\"0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B\",\"feedback_type\":\"BUG\","
                         "\"description\":\"Quote \\\" slash \\\\ / tab\\tline\\nbell\\u0001 \xC3\xA9\xF0\x9F\x98\x80\","
                         "\"app_name\":\"Quillvane\",\"app_version\":\"1.4.2\",\"os_platform\":\"Linux\","
                         "\"device_model\":\"LENOVO 20XW0026GE\",\"app_build\":\"42\",\"os_version\":\"6.1.0\","
                         "\"app_locale\":\"en_GB\",\"time_zone\":\"Europe/Berlin\",\"user_name\":\"Ann Lee\","
                         "\"user_email\":\"ann@example.org\"}"));

    writeInfo({{"CFBundleShortVersionString", 14}});
    const auto bare = make(QStringLiteral("Feature idea"), QStringLiteral("  "), QString(), FeedbackSubmission::Kind::feature);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare.value().encoded(),
              QByteArray("{\"user_uuid\":\"0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B\",\"feedback_type\":\"FEATURE\","
                         "\"description\":\"Feature idea\",\"app_name\":\"Quillvane\",\"app_version\":\"Unknown\","
                         "\"os_platform\":\"Linux\",\"device_model\":\"LENOVO 20XW0026GE\",\"os_version\":\"6.1.0\","
                         "\"app_locale\":\"en_GB\",\"time_zone\":\"Europe/Berlin\"}"));
    EXPECT_TRUE(QJsonDocument::fromJson(full.value().encoded()).isObject());

    const auto general = make(QStringLiteral("x"));
    ASSERT_TRUE(general);
    EXPECT_EQ(general.value().feedback_type, QStringLiteral("GENERAL"));
}

TEST_F(FeedbackSubmissionTest, BundleValuesAreCutToTheirFirstCharacters)
{
    const QString accented = (QStringLiteral("v") + kAccent).repeated(60);
    writeInfo({{"CFBundleShortVersionString", accented}, {"CFBundleVersion", QString(70, QLatin1Char('7'))}});
    const auto record = make(QStringLiteral("x"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record.value().app_version, (QStringLiteral("v") + kAccent).repeated(50));
    EXPECT_EQ(record.value().app_build, QString(50, QLatin1Char('7')));
}

TEST(UnicodeTextTest, ScalarsAndCharacters)
{
    EXPECT_EQ(unicodeScalarCount(kEmoji + QStringLiteral("e") + kAccent), 3);
    EXPECT_EQ(unicodeScalarCount(QString(QChar(0xD800)) + QStringLiteral("a")), 2) << "a lone surrogate counts once";
    EXPECT_EQ(unicodeScalars(QString(QChar(0xDC00))), std::u32string(1, U'\uFFFD'));
    EXPECT_EQ(graphemePrefix((QStringLiteral("e") + kAccent).repeated(3), 2), (QStringLiteral("e") + kAccent).repeated(2));
    EXPECT_EQ(graphemePrefix(kEmoji.repeated(3), 2), kEmoji.repeated(2));
    EXPECT_EQ(graphemePrefix(QStringLiteral("short"), 50), QStringLiteral("short"));
    EXPECT_EQ(graphemePrefix(QString(), 5), QString());
}

TEST(KernelVersionTest, FirstThreeNumbersOfTheRelease)
{
    const std::pair<const char*, const char*> cases[] = {
        {"6.1.0-18-amd64", "6.1.0"}, {"5.15", "5.15.0"},     {"6.8.0-rc1", "6.8.0"}, {"4.19.0+", "4.19.0"},
        {"6.10.12.1", "6.10.12"},    {"06.01.0", "6.1.0"},   {"6", "6.0.0"},         {"", "0.0.0"},
        {"generic", "0.0.0"},        {"6.x.1", "6.0.0"},
    };
    for (const auto& [release, numbers] : cases)
        EXPECT_EQ(kernelVersionNumbers(QLatin1String(release)), QLatin1String(numbers)) << release;
}

TEST(FeedbackDeviceModelTest, MakerAndModelFromFirmwareNames)
{
    const QString longProduct(150, QLatin1Char('p'));
    struct Case {
        const char* vendor;
        QString product;
        QString expected;
    };
    const Case cases[] = {
        {"LENOVO", "20XW0026GE", "LENOVO 20XW0026GE"},
        {"Dell Inc.", "XPS 13 9310", "Dell Inc. XPS 13 9310"},
        {"HP", "HP EliteBook 840 G8", "HP EliteBook 840 G8"},
        {"  Framework ", " Laptop\n 13 ", "Framework Laptop 13"},
        {"", "Standard PC (Q35 + ICH9, 2009)", "Standard PC (Q35 + ICH9, 2009)"},
        {"QEMU", "", "QEMU"},
        {"", "", FeedbackDeviceModel::unknown},
        {" \n", "\t", FeedbackDeviceModel::unknown},
        {"", longProduct, QString(100, QLatin1Char('p'))},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(FeedbackDeviceModel::displayName(QLatin1String(testCase.vendor), testCase.product), testCase.expected)
            << testCase.vendor;
}

// Only the maker and model are read: the serial number and the machine's UUID sit in
// the same folder and must never travel.
TEST(FeedbackDeviceModelTest, ReadsNeitherSerialNorUuid)
{
    QTemporaryDir dmi;
    const auto write = [&](const char* name, const QByteArray& content) {
        QFile file(dmi.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    };
    write("sys_vendor", "Framework\n");
    write("product_name", "Laptop 13 (AMD Ryzen 7040Series)\n");
    write("product_serial", "SERIAL-CANARY\n");
    write("product_uuid", "UUID-CANARY\n");
    write("board_serial", "BOARD-CANARY\n");
    EXPECT_EQ(FeedbackDeviceModel::current(dmi.path()), QStringLiteral("Framework Laptop 13 (AMD Ryzen 7040Series)"));
    EXPECT_EQ(FeedbackDeviceModel::current(dmi.filePath(QStringLiteral("absent"))), FeedbackDeviceModel::unknown);
}

TEST(FeedbackAnswerTest, OnlyA201ReceiptWithSuccessTrueConfirms)
{
    struct Case {
        int status;
        QByteArray body;
        std::optional<FeedbackError> error;
    };
    const Case cases[] = {
        {201, R"({"success": true})", std::nullopt},
        {201, R"({"success": true, "id": 7})", std::nullopt},
        {201, R"({"success": false})", FeedbackError::uncertain},
        {201, "", FeedbackError::uncertain},
        {201, "Created", FeedbackError::uncertain},
        {201, R"({"success": "true"})", FeedbackError::uncertain},
        {201, R"({"success": 1})", FeedbackError::uncertain},
        {201, "[true]", FeedbackError::uncertain},
        {200, R"({"success": true})", FeedbackError::uncertain},
        {202, R"({"success": true})", FeedbackError::uncertain},
        {204, "", FeedbackError::uncertain},
        {400, "", FeedbackError::invalidRequest},
        {413, "", FeedbackError::tooLarge},
        {422, "", FeedbackError::validation},
        {429, R"({"detail": "slow down"})", FeedbackError::rateLimited},
        {500, R"({"success": true})", FeedbackError::uncertain},
        {503, "", FeedbackError::uncertain},
        {404, "", FeedbackError::uncertain},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testing::Message() << testCase.status << " " << testCase.body.constData());
        const auto result = interpretFeedbackAnswer(testCase.status, testCase.body);
        ASSERT_EQ(result.hasValue(), !testCase.error.has_value());
        if (testCase.error) {
            EXPECT_EQ(result.error(), *testCase.error);
        }
    }
}

TEST(FeedbackAnswerTest, A422NamesTheFirstFieldItKnows)
{
    const std::pair<QByteArray, FeedbackError> cases[] = {
        {R"({"detail": [{"loc": ["body", "user_email"], "msg": "bad"}]})", FeedbackError::email},
        {R"({"detail": [{"loc": ["body", "description"]}]})", FeedbackError::description},
        {R"({"detail": [{"loc": ["body", "app_version"]}]})", FeedbackError::validation},
        {R"({"detail": [{"loc": ["body", "user_name"]}, {"loc": ["body", "description"]}]})", FeedbackError::name},
        {R"({"detail": [{"msg": "x"}, {"loc": []}, {"loc": ["body", 3]}, {"loc": "user_name"},)"
         R"( {"loc": ["user_email", "app_build"]}, {"loc": ["body", "description"]}]})",
         FeedbackError::description},
        {R"({"detail": [{"loc": ["body", 7, "user_email"]}]})", FeedbackError::validation},
        {R"({"detail": [{"loc": ["user_email"]}, "text"]})", FeedbackError::validation},
        {R"({"detail": {"loc": ["user_email"]}})", FeedbackError::validation},
        {R"({"detail": []})", FeedbackError::validation},
        {R"({"errors": [{"loc": ["user_email"]}]})", FeedbackError::validation},
        {R"([{"loc": ["user_email"]}])", FeedbackError::validation},
        {"", FeedbackError::validation},
        {"<html>", FeedbackError::validation},
    };
    for (const auto& [body, error] : cases)
        EXPECT_EQ(refusedField(body), error) << body.constData();
}
