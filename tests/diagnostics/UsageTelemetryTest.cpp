#include "diagnostics/UsageTelemetry.h"

#include "core/UserDefaults.h"
#include "diagnostics/LongFormUsageReporter.h"
#include "diagnostics/PushToTalkUsageReporter.h"
#include "diagnostics/QuillvaneInstallIdentity.h"
#include "tests/diagnostics/DiagnosticsTestSupport.h"
#include "tests/support/HttpsServerTest.h"

#include <QJsonArray>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
using Mode = VoiceTaskUsageEvent::Mode;
using Outcome = VoiceTaskUsageEvent::Outcome;

namespace {

const QString kAppID = QStringLiteral("6A1F0C2E-0B4D-4C1E-9F3A-2B5C7D9E1F00");

QJsonObject readyInfo()
{
    return {{"QuillvaneUsageReportingReady", "YES"},
            {"QuillvaneTelemetryDeckAppID", kAppID},
            {"QuillvaneTelemetryDeckNamespace", "app.quillvane"}};
}

class UsageTelemetryTest : public HttpsServerTest {
protected:
    // A sender whose identity comes from the user defaults, as the application's does,
    // counting how often it was asked.
    std::unique_ptr<UsageTelemetry> make(const QJsonObject& info, bool withIdentity = true,
                                         std::optional<QUrl> origin = std::nullopt)
    {
        bundle = makeBundle(directory, info);
        UsageTelemetry::IdentityProvider provider;
        if (withIdentity) {
            provider = [this] {
                ++identityRequests;
                return std::optional(QuillvaneInstallIdentity::current(defaults));
            };
        }
        return std::make_unique<UsageTelemetry>(
            *bundle, provider, NetworkEndpoint{origin.value_or(server->origin()), server->trustedAuthorities()},
            nullptr, [] { return QDateTime::fromString(QStringLiteral("2025-03-04T15:42:10Z"), Qt::ISODate); });
    }

    static QList<QJsonObject> eventsSince(qsizetype first)
    {
        QList<QJsonObject> events;
        const auto requests = server->requests();
        for (qsizetype index = first; index < requests.size(); ++index)
            events.append(QJsonDocument::fromJson(requests.at(index).body).array().first().toObject());
        return events;
    }

    static bool settle(UsageTelemetry& telemetry)
    {
        return QTest::qWaitFor([&] { return telemetry.requestsInFlight() == 0; }, 20000);
    }

    QTemporaryDir directory;
    UserDefaults defaults{directory.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<Bundle> bundle;
    int identityRequests = 0;
};

} // namespace

TEST_F(UsageTelemetryTest, ReadyOnlyWithACompleteConfiguration)
{
    struct Case {
        const char* name;
        QJsonObject info;
        bool withIdentity;
        bool ready;
    };
    QJsonObject switchAsBoolean = readyInfo();
    switchAsBoolean["QuillvaneUsageReportingReady"] = true;
    QJsonObject switchLowerCase = readyInfo();
    switchLowerCase["QuillvaneUsageReportingReady"] = "yes";
    QJsonObject appIDNotUuid = readyInfo();
    appIDNotUuid["QuillvaneTelemetryDeckAppID"] = "quillvane";
    QJsonObject appIDBraced = readyInfo();
    appIDBraced["QuillvaneTelemetryDeckAppID"] = "{" + kAppID + "}";
    QJsonObject appIDNumber = readyInfo();
    appIDNumber["QuillvaneTelemetryDeckAppID"] = 12;
    QJsonObject otherNamespace = readyInfo();
    otherNamespace["QuillvaneTelemetryDeckNamespace"] = "app.other";
    QJsonObject noNamespace = readyInfo();
    noNamespace.remove("QuillvaneTelemetryDeckNamespace");
    const Case cases[] = {
        {"complete", readyInfo(), true, true},
        {"switch is a boolean", switchAsBoolean, true, false},
        {"switch in lower case", switchLowerCase, true, false},
        {"application id not a uuid", appIDNotUuid, true, false},
        {"application id in braces", appIDBraced, true, false},
        {"application id a number", appIDNumber, true, false},
        {"another namespace", otherNamespace, true, false},
        {"no namespace", noNamespace, true, false},
        {"no identity provider", readyInfo(), false, false},
        {"nothing configured", QJsonObject(), true, false},
    };
    const int connectionsBefore = server->connectionCount();
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto telemetry = make(testCase.info, testCase.withIdentity);
        EXPECT_EQ(telemetry->isReady(), testCase.ready);
        telemetry->applyConsent(true);
        EXPECT_EQ(telemetry->hasSession(), testCase.ready);
        const auto attempt = telemetry->beginAttempt(Mode::pushToTalk);
        EXPECT_EQ(attempt != nullptr, testCase.ready);
        settle(*telemetry);
    }
    EXPECT_TRUE(server->waitFor([&] { return server->connectionCount() >= connectionsBefore + 1; }));
    QTest::qWait(200);
    EXPECT_EQ(server->connectionCount(), connectionsBefore + 1) << "only the complete configuration connects";
}

// Consent is checked first: without it no identity is made and nothing connects.
TEST_F(UsageTelemetryTest, WithoutConsentNothingIsMadeOrSent)
{
    auto telemetry = make(readyInfo());
    const int connectionsBefore = server->connectionCount();
    EXPECT_EQ(telemetry->beginAttempt(Mode::longForm), nullptr);
    telemetry->applyConsent(true);
    telemetry->applyConsent(false);
    EXPECT_FALSE(telemetry->hasSession());
    EXPECT_EQ(telemetry->beginAttempt(Mode::pushToTalk), nullptr);
    QTest::qWait(300);
    EXPECT_EQ(identityRequests, 0);
    EXPECT_FALSE(defaults.contains(QuillvaneInstallIdentity::defaultsKey));
    EXPECT_EQ(server->connectionCount(), connectionsBefore);
}

TEST_F(UsageTelemetryTest, StartAndEndGoOutOnceEach)
{
    auto telemetry = make(readyInfo());
    telemetry->applyConsent(true);
    const qsizetype first = server->requests().size();
    const auto attempt = telemetry->beginAttempt(Mode::pushToTalk);
    ASSERT_NE(attempt, nullptr);
    telemetry->endAttempt(attempt, Outcome::copyOnlyRecovery);
    telemetry->endAttempt(attempt, Outcome::success);
    EXPECT_TRUE(attempt->hasEnded());
    ASSERT_TRUE(settle(*telemetry));
    QTest::qWait(200);
    ASSERT_EQ(server->requests().size(), first + 2);

    const HttpsTestServer::Request start = server->requests().at(first);
    EXPECT_EQ(start.method, "POST");
    EXPECT_EQ(start.path, UsageTelemetry::ingestionPath);
    EXPECT_EQ(start.headers.value("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(start.headers.value("user-agent"), "QuillvaneUsage");
    EXPECT_TRUE(start.headers.value("cookie").isEmpty());
    const QString identity = defaults.stringValue(QuillvaneInstallIdentity::defaultsKey).value_or(QString());
    ASSERT_EQ(identity.size(), 36);
    // Two connections carry them: either may arrive first.
    QList<QJsonObject> events = eventsSince(first);
    std::sort(events.begin(), events.end(), [](const QJsonObject& left, const QJsonObject& right) {
        return left.value("type").toString() > right.value("type").toString();
    });
    EXPECT_EQ(events.at(0), (QJsonObject{{"appID", kAppID},
                                         {"clientUser", identity},
                                         {"receivedAt", "2025-03-04T15:00:00Z"},
                                         {"type", "voice_task_started"},
                                         {"isTestMode", "true"},
                                         {"mode", "ptt"}}));
    EXPECT_EQ(events.at(1).value("type"), "voice_task_ended");
    EXPECT_EQ(events.at(1).value("outcome"), "copy_only_recovery");
    EXPECT_EQ(identityRequests, 2);
}

TEST_F(UsageTelemetryTest, OnlyAProductionBuildLeavesTestMode)
{
    for (const auto& [kind, testMode] : {std::pair{QJsonValue(), "true"}, std::pair{QJsonValue("production"), "true"},
                                         std::pair{QJsonValue("DEVELOPMENT"), "true"},
                                         std::pair{QJsonValue("PRODUCTION"), "false"}}) {
        SCOPED_TRACE(kind.toString().toStdString());
        QJsonObject info = readyInfo();
        if (!kind.isUndefined())
            info.insert("QuillvaneBuildKind", kind);
        auto telemetry = make(info);
        telemetry->applyConsent(true);
        const qsizetype first = server->requests().size();
        ASSERT_NE(telemetry->beginAttempt(Mode::longForm), nullptr);
        ASSERT_TRUE(server->waitFor([&] { return server->requests().size() == first + 1; }));
        EXPECT_EQ(eventsSince(first).first().value("isTestMode").toString(), QString::fromLatin1(testMode));
        settle(*telemetry);
    }
}

// An attempt begun under one consent is not ended under another.
TEST_F(UsageTelemetryTest, ConsentChangedDuringATaskSuppressesItsEnd)
{
    auto telemetry = make(readyInfo());
    telemetry->applyConsent(true);
    const auto kept = telemetry->beginAttempt(Mode::longForm);
    const auto interrupted = telemetry->beginAttempt(Mode::pushToTalk);
    ASSERT_TRUE(kept && interrupted);
    ASSERT_TRUE(settle(*telemetry));

    // Giving the same consent again is no change.
    telemetry->applyConsent(true);
    const qsizetype afterStarts = server->requests().size();
    telemetry->endAttempt(kept, Outcome::success);
    ASSERT_TRUE(server->waitFor([&] { return server->requests().size() == afterStarts + 1; }));

    telemetry->applyConsent(false);
    telemetry->applyConsent(true);
    telemetry->endAttempt(interrupted, Outcome::success);
    EXPECT_TRUE(interrupted->hasEnded());
    QTest::qWait(300);
    EXPECT_EQ(server->requests().size(), afterStarts + 1);
}

TEST_F(UsageTelemetryTest, WithdrawalDropsTheConnectionInFlight)
{
    server->addRule({{"path", UsageTelemetry::ingestionPath}, {"action", "stall"}});
    auto telemetry = make(readyInfo());
    telemetry->applyConsent(true);
    const qsizetype first = server->requests().size();
    const int closedBefore = server->clientClosedCount();
    ASSERT_NE(telemetry->beginAttempt(Mode::pushToTalk), nullptr);
    ASSERT_TRUE(server->waitFor([&] { return server->requests().size() == first + 1; }));
    EXPECT_EQ(telemetry->requestsInFlight(), 1);

    telemetry->applyConsent(false);
    EXPECT_FALSE(telemetry->hasSession());
    EXPECT_EQ(telemetry->requestsInFlight(), 0);
    EXPECT_TRUE(server->waitFor([&] { return server->clientClosedCount() == closedBefore + 1; }));
}

TEST_F(UsageTelemetryTest, ANinthConcurrentEventIsDropped)
{
    server->addRule({{"path", UsageTelemetry::ingestionPath}, {"action", "stall"}});
    auto telemetry = make(readyInfo());
    telemetry->applyConsent(true);
    const qsizetype first = server->requests().size();
    for (int index = 0; index < UsageTelemetry::maximumRequestsInFlight; ++index)
        ASSERT_NE(telemetry->beginAttempt(Mode::pushToTalk), nullptr) << index;
    EXPECT_EQ(telemetry->beginAttempt(Mode::pushToTalk), nullptr);
    // Qt opens at most six connections to one server; the other two wait in its queue.
    ASSERT_TRUE(server->waitFor([&] { return server->requests().size() == first + 6; }));

    server->clearRules();
    server->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return telemetry->requestsInFlight() < 8; }, 20000));
    EXPECT_NE(telemetry->beginAttempt(Mode::pushToTalk), nullptr);
    EXPECT_TRUE(settle(*telemetry));
    EXPECT_TRUE(server->waitFor([&] { return server->requests().size() == first + 9; }));
}

// Every answer is ignored and nothing is followed or retried: the slot is just freed.
TEST_F(UsageTelemetryTest, BadAnswersAndNoServerCostOnlyTheEvent)
{
    for (const QJsonObject& rule : {QJsonObject{{"action", "redirect"}, {"status", 307}, {"location", "/elsewhere"}},
                                    QJsonObject{{"action", "status"}, {"status", 500}},
                                    QJsonObject{{"action", "huge"}, {"bytes", 8 * 1024 * 1024}}}) {
        SCOPED_TRACE(rule.value("action").toString().toStdString());
        QJsonObject pathRule = rule;
        pathRule.insert("path", UsageTelemetry::ingestionPath);
        server->addRule(pathRule);
        auto telemetry = make(readyInfo());
        telemetry->applyConsent(true);
        const qsizetype first = server->requests().size();
        ASSERT_NE(telemetry->beginAttempt(Mode::pushToTalk), nullptr);
        EXPECT_TRUE(settle(*telemetry));
        EXPECT_EQ(server->requests().size(), first + 1);
        server->clearRules();
    }
    EXPECT_TRUE(server->requestsTo("/elsewhere").isEmpty());

    QTcpServer reserved;
    ASSERT_TRUE(reserved.listen(QHostAddress::LocalHost));
    QUrl closed = server->origin();
    closed.setPort(reserved.serverPort());
    reserved.close();
    auto offline = make(readyInfo(), true, closed);
    offline->applyConsent(true);
    const auto attempt = offline->beginAttempt(Mode::longForm);
    ASSERT_NE(attempt, nullptr) << "the start was handed to the network";
    EXPECT_TRUE(settle(*offline));
    offline->endAttempt(attempt, Outcome::failed);
    EXPECT_TRUE(settle(*offline));
}

// Push-to-talk reports through its own interface: "ptt" tasks, each ended once.
TEST_F(UsageTelemetryTest, PushToTalkReportsItsDictations)
{
    auto telemetry = make(readyInfo());
    PushToTalkUsageReporter reporter(*telemetry);
    EXPECT_EQ(reporter.beginAttempt(), nullptr) << "no consent yet";
    telemetry->applyConsent(true);
    const qsizetype first = server->requests().size();
    const auto attempt = reporter.beginAttempt();
    ASSERT_NE(attempt, nullptr);
    ASSERT_TRUE(settle(*telemetry));
    reporter.endAttempt(attempt, PushToTalkUsageOutcome::copyOnlyRecovery);
    reporter.endAttempt(attempt, PushToTalkUsageOutcome::failed);
    reporter.endAttempt(nullptr, PushToTalkUsageOutcome::failed);
    ASSERT_TRUE(settle(*telemetry));
    ASSERT_TRUE(server->waitFor([&] { return server->requests().size() == first + 2; }));
    QTest::qWait(200);
    const QList<QJsonObject> events = eventsSince(first);
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events.at(0).value("mode"), "ptt");
    EXPECT_EQ(events.at(1).value("type"), "voice_task_ended");
    EXPECT_EQ(events.at(1).value("outcome"), "copy_only_recovery");
}

// Long-form recordings report by id: only the current attempt ends, once, and a new
// start drops the previous one unended.
TEST_F(UsageTelemetryTest, LongFormReportsItsRecordings)
{
    auto telemetry = make(readyInfo());
    LongFormUsageReporter reporter(*telemetry);
    EXPECT_TRUE(reporter.beginLongFormAttempt().isNull()) << "no consent yet";
    telemetry->applyConsent(true);
    const qsizetype first = server->requests().size();
    const QUuid dropped = reporter.beginLongFormAttempt();
    const QUuid current = reporter.beginLongFormAttempt();
    ASSERT_FALSE(current.isNull());
    ASSERT_TRUE(settle(*telemetry));
    reporter.endLongFormAttempt(dropped, {.canceled = false, .hasTranscript = true, .isSaved = true});
    reporter.endLongFormAttempt(current, {.canceled = false, .hasTranscript = true, .isSaved = true, .isPartial = true});
    reporter.endLongFormAttempt(current, {.canceled = true});
    reporter.endLongFormAttempt(QUuid(), {.canceled = true});
    ASSERT_TRUE(settle(*telemetry));
    ASSERT_TRUE(server->waitFor([&] { return server->requests().size() == first + 3; }));
    QTest::qWait(200);
    const QList<QJsonObject> events = eventsSince(first);
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events.at(0).value("mode"), "long_form");
    EXPECT_EQ(events.at(2).value("type"), "voice_task_ended");
    EXPECT_EQ(events.at(2).value("outcome"), "partial");
}
