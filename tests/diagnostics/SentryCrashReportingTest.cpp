#include "diagnostics/SentryCrashReporting.h"

#include "core/UserDefaults.h"
#include "tests/diagnostics/DiagnosticsTestSupport.h"

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

const NetworkEndpoint kIngestion{QUrl(QStringLiteral("https://crash.quillvane.app")), {}};

} // namespace

// Crash reporting is offered only with the switch on and a connection string for our
// own ingestion host and project; anything else leaves it unavailable, and nothing here
// starts a crash handler.
TEST(SentryCrashReportingTest, AvailableOnlyWithAConnectionStringForOurProject)
{
    struct Case {
        const char* name;
        QJsonValue ready;
        QJsonValue dsn;
        bool available;
    };
    const Case cases[] = {
        {"ours", "YES", "https://0123abcd@crash.quillvane.app/42", true},
        {"explicit default port", "YES", "https://0123abcd@crash.quillvane.app:443/42", true},
        {"switch off", "NO", "https://0123abcd@crash.quillvane.app/42", false},
        {"switch in lower case", "yes", "https://0123abcd@crash.quillvane.app/42", false},
        {"switch a boolean", true, "https://0123abcd@crash.quillvane.app/42", false},
        {"no connection string", "YES", QJsonValue(), false},
        {"connection string a number", "YES", 42, false},
        {"with a password", "YES", "https://0123abcd:secret@crash.quillvane.app/42", false},
        {"with an empty password", "YES", "https://0123abcd:@crash.quillvane.app/42", false},
        {"no public key", "YES", "https://crash.quillvane.app/42", false},
        {"empty public key", "YES", "https://@crash.quillvane.app/42", false},
        {"a key that is not plain", "YES", "https://01%0D%0Aab@crash.quillvane.app/42", false},
        {"plain http", "YES", "http://0123abcd@crash.quillvane.app/42", false},
        {"another host", "YES", "https://0123abcd@crash.example.com/42", false},
        {"another port", "YES", "https://0123abcd@crash.quillvane.app:8443/42", false},
        {"another project", "YES", "https://0123abcd@crash.quillvane.app/43", false},
        {"a longer path", "YES", "https://0123abcd@crash.quillvane.app/api/42", false},
        {"surrounding space", "YES", " https://0123abcd@crash.quillvane.app/42", false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QTemporaryDir directory;
        QJsonObject info{{"QuillvaneSentryReportingReady", testCase.ready}};
        if (!testCase.dsn.isUndefined())
            info.insert("QuillvaneSentryDSN", testCase.dsn);
        const auto bundle = makeBundle(directory, info);
        UserDefaults defaults(directory.filePath(QStringLiteral("defaults.json")));
        SentryCrashReporting reporting(*bundle, defaults,
                                       {directory.filePath(QStringLiteral("reports")), kIngestion, "42", "/bin/true"});
        EXPECT_EQ(reporting.isAvailable(), testCase.available);
    }
}

TEST(SentryCrashReportingTest, WithoutACacheFolderNeverAvailable)
{
    QTemporaryDir directory;
    const auto bundle = makeBundle(directory, {{"QuillvaneSentryReportingReady", "YES"},
                                               {"QuillvaneSentryDSN", "https://0123abcd@crash.quillvane.app/42"}});
    UserDefaults defaults(directory.filePath(QStringLiteral("defaults.json")));
    SentryCrashReporting reporting(*bundle, defaults, {std::nullopt, kIngestion, "42", "/bin/true"});
    EXPECT_FALSE(reporting.isAvailable());
    reporting.apply(false);
    EXPECT_FALSE(reporting.isAvailable());
    EXPECT_EQ(defaults.boolValue(SentryCrashReporting::purgeRequiredKey), true);
}

// Turning off deletes what was stored and remembers that a later start must purge first.
TEST(SentryCrashReportingTest, StoppingPurgesAndMarksThePurge)
{
    QTemporaryDir directory;
    const auto bundle = makeBundle(directory, {{"QuillvaneSentryReportingReady", "YES"},
                                               {"QuillvaneSentryDSN", "https://0123abcd@crash.quillvane.app/42"}});
    UserDefaults defaults(directory.filePath(QStringLiteral("defaults.json")));
    const QString reports = directory.filePath(QStringLiteral("reports"));
    ASSERT_TRUE(QDir().mkpath(reports));
    QFile report(reports + QStringLiteral("/crash-00000000001700000001-000000000-1.qvcrash"));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.close();
    SentryCrashReporting reporting(*bundle, defaults, {reports, kIngestion, "42", "/bin/true"});
    reporting.apply(false);
    EXPECT_FALSE(QFileInfo::exists(reports));
    EXPECT_FALSE(reporting.isStarted());
    EXPECT_TRUE(reporting.isAvailable());
    EXPECT_EQ(defaults.boolValue(SentryCrashReporting::purgeRequiredKey), true);
}
