#include "diagnostics/crash/CrashEnvelope.h"
#include "diagnostics/crash/CrashEvent.h"
#include "diagnostics/crash/ExecutableImage.h"
#include "diagnostics/crash/ExecutableSymbols.h"
#include "diagnostics/crash/RestrictedCrashPayload.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quillvane::crash;

namespace quillvane::crashtest {
// A function of ours whose address the report below holds.
[[gnu::noinline]] int namedForTheReport(int value)
{
    return value * 3 + 1;
}
} // namespace quillvane::crashtest

namespace {

const CrashRelease kRelease{QStringLiteral("app.quillvane.mac@0.1.0+7"), QStringLiteral("7"), QStringLiteral("test"),
                            QStringLiteral("6.1.0")};

// A report of a crash inside this test program, as its own crash handler would write it.
CrashReport reportOfThisProgram(const ExecutableImage& image)
{
    const auto function = reinterpret_cast<std::uintptr_t>(&quillvane::crashtest::namedForTheReport);
    CrashReport report;
    report.signal = 11;
    report.code = 1;
    report.time = 1712345678;
    report.buildId = QByteArray::fromStdString(image.buildId);
    report.imageStart = image.start;
    report.imageSize = image.size;
    // Innermost first: the crash site inside the function, a return address right
    // after a call at its very end, then a library.
    report.frames = {function + 2, function, 0x7f0000001000};
    return report;
}

} // namespace

TEST(CrashEventTest, TheDebugIdentifierIsTheBuildIdReadAsALittleEndianGuid)
{
    EXPECT_EQ(debugIdentifier("fc78cb5341f54dae06ad1110c37d7836e685dce3"), "53CB78FC-F541-AE4D-06AD-1110C37D7836");
    EXPECT_EQ(debugIdentifier("00112233445566778899aabbccddeeff"), "33221100-5544-7766-8899-AABBCCDDEEFF");
    EXPECT_EQ(debugIdentifier("0011223344"), QString());
    EXPECT_EQ(debugIdentifier(""), QString());
}

// The whole path of a report through our client: names from the very build that
// crashed, return addresses named by their call, and only in-image frames in-app.
TEST(CrashEventTest, AReportOfThisBuildBecomesANamedRebasedEvent)
{
    const ExecutableImage image = ExecutableImage::current();
    ASSERT_FALSE(image.buildId.empty()) << "the build must carry a GNU build id";
    const auto function = reinterpret_cast<std::uintptr_t>(&quillvane::crashtest::namedForTheReport);
    ASSERT_TRUE(image.contains(function));
    const ExecutableSymbols symbols = ExecutableSymbols::load(QStringLiteral("/proc/self/exe"));
    ASSERT_FALSE(symbols.isEmpty());

    const QString executable = QCoreApplication::applicationFilePath();
    const QJsonObject event = incomingCrashEvent(reportOfThisProgram(image), kRelease, executable, &symbols);
    const QJsonArray incoming = event.value("exception").toObject().value("values").toArray().first().toObject()
                                    .value("stacktrace").toObject().value("frames").toArray();
    ASSERT_EQ(incoming.size(), 3);
    EXPECT_EQ(incoming.at(0).toObject().value("in_app"), false) << "outermost first: the library frame";
    EXPECT_FALSE(incoming.at(0).toObject().contains("function"));
    EXPECT_NE(incoming.at(1).toObject().value("function"), "_ZN9quillvane9crashtest17namedForTheReportEi")
        << "a return address at a function's first byte belongs to what lies before it";
    EXPECT_EQ(incoming.at(2).toObject().value("function"), "_ZN9quillvane9crashtest17namedForTheReportEi");

    const auto restricted = RestrictedCrashPayload::restrict(event, kRelease, executable);
    ASSERT_TRUE(restricted);
    const QJsonArray frames = restricted->value("exception").toObject().value("values").toArray().first().toObject()
                                  .value("stacktrace").toObject().value("frames").toArray();
    ASSERT_EQ(frames.size(), 2);
    const quint64 offset = function - image.start;
    EXPECT_EQ(frames.at(0).toObject().value("instruction_addr"),
              QStringLiteral("0x%1").arg(offset + 0x100000000, 0, 16));
    EXPECT_EQ(frames.at(1).toObject().value("instruction_addr"),
              QStringLiteral("0x%1").arg(offset + 2 + 0x100000000, 0, 16));
    const QJsonObject debugImage = restricted->value("debug_meta").toObject().value("images").toArray().first().toObject();
    EXPECT_EQ(debugImage.value("debug_id"), debugIdentifier(QByteArray::fromStdString(image.buildId)));
    EXPECT_EQ(debugImage.value("code_file"), "quillvane");
    EXPECT_EQ(restricted->value("contexts").toObject().value("os").toObject().value("name"), "Linux");
}

TEST(CrashEventTest, WithoutSymbolsOfTheSameBuildNoNamesAreGiven)
{
    const ExecutableImage image = ExecutableImage::current();
    const QJsonObject event =
        incomingCrashEvent(reportOfThisProgram(image), kRelease, QCoreApplication::applicationFilePath(), nullptr);
    EXPECT_FALSE(QJsonDocument(event).toJson().contains("\"function\""));
}

TEST(CrashEventTest, TheEnvelopeCarriesOneEventOfItsDeclaredLength)
{
    const QJsonObject event{{"level", "fatal"}, {"platform", "native"}};
    const QUuid id = QUuid::fromString(QStringLiteral("0b3a6f4e-1c2d-4e5f-8a9b-0c1d2e3f4a5b"));
    const quillvane::HttpRequest request = crashUploadRequest(
        event, id, QDateTime::fromString(QStringLiteral("2025-03-04T15:42:10Z"), Qt::ISODate), "42", "abc123");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/42/envelope/");
    const QList<QByteArray> lines = request.body.split('\n');
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(3), "");
    const QJsonObject header = QJsonDocument::fromJson(lines.at(0)).object();
    EXPECT_EQ(header.value("event_id"), "0b3a6f4e1c2d4e5f8a9b0c1d2e3f4a5b");
    EXPECT_EQ(header.value("sent_at"), "2025-03-04T15:42:10Z");
    const QJsonObject item = QJsonDocument::fromJson(lines.at(1)).object();
    EXPECT_EQ(item.value("type"), "event");
    EXPECT_EQ(item.value("length").toInt(), lines.at(2).size());
    QJsonObject expected = event;
    expected.insert("event_id", "0b3a6f4e1c2d4e5f8a9b0c1d2e3f4a5b");
    EXPECT_EQ(QJsonDocument::fromJson(lines.at(2)).object(), expected);
    bool hasKey = false;
    for (const auto& [name, value] : request.headers)
        hasKey = hasKey || (name == "X-Sentry-Auth" && value.contains("sentry_key=abc123"));
    EXPECT_TRUE(hasKey);
}
