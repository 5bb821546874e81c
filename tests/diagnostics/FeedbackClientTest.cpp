#include "diagnostics/feedback/FeedbackClient.h"
#include "diagnostics/feedback/FeedbackSubmission.h"

#include "tests/support/AwaitTask.h"
#include "tests/support/HttpsServerTest.h"

#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>

using namespace quillvane;
using namespace std::chrono_literals;

namespace {

FeedbackSubmission record(const QString& description = QStringLiteral("The window is too wide."))
{
    FeedbackSubmission submission;
    submission.user_uuid = QStringLiteral("0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B");
    submission.feedback_type = QStringLiteral("BUG");
    submission.description = description;
    submission.app_name = QStringLiteral("Quillvane");
    submission.app_version = QStringLiteral("0.1.0");
    submission.os_platform = QStringLiteral("Linux");
    submission.device_model = QStringLiteral("QEMU Standard PC");
    submission.app_build = QStringLiteral("1");
    submission.os_version = QStringLiteral("6.1.0");
    submission.app_locale = QStringLiteral("de_DE");
    submission.time_zone = QStringLiteral("Europe/Berlin");
    submission.user_email = QStringLiteral("ann@example.org");
    return submission;
}

class FeedbackClientTest : public HttpsServerTest {
protected:
    NetworkEndpoint endpoint() const { return {server->origin(), server->trustedAuthorities()}; }

    Result<void, FeedbackError> submit(const FeedbackSubmission& submission,
                                       NetworkLimits limits = {2s, 4s, 64 * 1024})
    {
        FeedbackClient client(endpoint(), limits);
        return awaitTask(client.submit(submission));
    }
};

} // namespace

TEST_F(FeedbackClientTest, PostsExactlyTheRecordAndAcceptsTheReceipt)
{
    server->addRule({{"path", "/app/feedback"}, {"status", 201}, {"body", R"({"success": true, "id": "f-1"})"}});
    const qsizetype earlier = server->requestsTo("/app/feedback").size();
    ASSERT_TRUE(submit(record()));

    ASSERT_TRUE(server->waitFor([&] { return server->requestsTo("/app/feedback").size() == earlier + 1; }));
    const HttpsTestServer::Request request = server->requestsTo("/app/feedback").last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_FALSE(request.headers.contains("cookie"));
    EXPECT_EQ(request.body,
              QByteArray("{\"user_uuid\":\"0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B\",\"feedback_type\":\"BUG\","
                         "\"description\":\"The window is too wide.\",\"app_name\":\"Quillvane\",\"app_version\":\"0.1.0\","
                         "\"os_platform\":\"Linux\",\"device_model\":\"QEMU Standard PC\",\"app_build\":\"1\","
                         "\"os_version\":\"6.1.0\",\"app_locale\":\"de_DE\",\"time_zone\":\"Europe/Berlin\","
                         "\"user_email\":\"ann@example.org\"}"));
}

// What each answer of the service means, over a real connection.
TEST_F(FeedbackClientTest, EveryAnswerHasItsMeaning)
{
    struct Case {
        const char* name;
        QJsonObject rule;
        std::optional<FeedbackError> error;
    };
    const auto status = [](int code, const char* body) {
        return QJsonObject{{"status", code}, {"body", QString::fromUtf8(body)}};
    };
    const Case cases[] = {
        {"201 success", status(201, R"({"success": true})"), std::nullopt},
        {"201 success false", status(201, R"({"success": false})"), FeedbackError::uncertain},
        {"201 empty", status(201, ""), FeedbackError::uncertain},
        {"201 not JSON", status(201, "thanks!"), FeedbackError::uncertain},
        {"200", status(200, R"({"success": true})"), FeedbackError::uncertain},
        {"400", status(400, R"({"detail": "bad"})"), FeedbackError::invalidRequest},
        {"413", status(413, ""), FeedbackError::tooLarge},
        {"422 address", status(422, R"({"detail": [{"loc": ["body", "user_email"], "msg": "not valid"}]})"),
         FeedbackError::email},
        {"422 name before description",
         status(422, R"({"detail": [{"loc": ["body", "user_name"]}, {"loc": ["body", "description"]}]})"),
         FeedbackError::name},
        {"422 another field", status(422, R"({"detail": [{"loc": ["body", "app_version"]}]})"), FeedbackError::validation},
        {"422 empty", status(422, ""), FeedbackError::validation},
        {"429", status(429, R"({"detail": "Too many requests"})"), FeedbackError::rateLimited},
        {"500", status(500, R"({"success": true})"), FeedbackError::uncertain},
        {"huge", {{"action", "huge"}, {"status", 201}, {"bytes", 8 * 1024 * 1024}}, FeedbackError::uncertain},
        {"huge refusal", {{"action", "huge"}, {"status", 422}, {"bytes", 8 * 1024 * 1024}, {"chunked", true}},
         FeedbackError::uncertain},
        {"cut short", {{"action", "malformed"}, {"raw", "HTTP/1.1 201 Created\r\nContent-Length: 100\r\n\r\n{\"success\": true}"}},
         FeedbackError::uncertain},
        {"dropped", {{"action", "drop"}}, FeedbackError::uncertain},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        server->clearRules();
        QJsonObject rule = testCase.rule;
        rule.insert("path", "/app/feedback");
        server->addRule(rule);
        const auto result = submit(record());
        ASSERT_EQ(result.hasValue(), !testCase.error.has_value());
        if (testCase.error) {
            EXPECT_EQ(result.error(), *testCase.error);
        }
    }
}

// A redirect is never followed: its target receives nothing, and whether the message
// arrived is unknown.
TEST_F(FeedbackClientTest, ARedirectIsUncertainAndItsTargetGetsNothing)
{
    for (const int code : {301, 302, 307, 308}) {
        SCOPED_TRACE(code);
        server->addRule({{"path", "/app/feedback"}, {"action", "redirect"}, {"status", code}, {"location", "/elsewhere"}});
        const auto result = submit(record());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), FeedbackError::uncertain);
    }
    EXPECT_TRUE(server->requestsTo("/elsewhere").isEmpty());
}

TEST_F(FeedbackClientTest, AStallEndsUncertainAtTheIdleLimit)
{
    EXPECT_EQ(FeedbackClient::defaultLimits.idleTimeout, 30s);
    EXPECT_GE(FeedbackClient::defaultLimits.totalTimeout, FeedbackClient::defaultLimits.idleTimeout);

    server->addRule({{"path", "/app/feedback"}, {"action", "stall"}});
    const auto result = submit(record(), {500ms, 10s, 64 * 1024});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), FeedbackError::uncertain);
    EXPECT_TRUE(server->waitFor([] { return server->clientClosedCount() >= 1; }));
}

// Without a connection, or without a trusted one, the message never left: the form
// says it was not sent rather than that it may have arrived.
TEST_F(FeedbackClientTest, NobodyListeningOrAnUntrustedServerMeansNotSent)
{
    QTcpServer placeholder;
    ASSERT_TRUE(placeholder.listen(QHostAddress::LocalHost));
    const quint16 port = placeholder.serverPort();
    placeholder.close();
    FeedbackClient closed({QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port)), server->trustedAuthorities()},
                          {2s, 4s, 64 * 1024});
    const auto refused = awaitTask(closed.submit(record()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), FeedbackError::notSent);

    const qsizetype earlier = server->requestsTo("/app/feedback").size();
    FeedbackClient untrusted({server->origin(), server->untrustedAuthorities()}, {2s, 4s, 64 * 1024});
    const auto refusedTls = awaitTask(untrusted.submit(record()));
    ASSERT_FALSE(refusedTls);
    EXPECT_EQ(refusedTls.error(), FeedbackError::notSent);
    EXPECT_EQ(server->requestsTo("/app/feedback").size(), earlier);
}

// The size limit is on our own encoded body, checked before any connection.
TEST_F(FeedbackClientTest, ExactlyTheLargestBodyIsSentOneByteMoreIsNot)
{
    server->addRule({{"path", "/app/feedback"}, {"status", 201}, {"body", R"({"success": true})"}});
    const qsizetype overhead = record(QString()).encoded().size();
    // Two-byte characters, so the byte limit is not a character limit.
    const QString fits = QString(int(FeedbackClient::largestBody - overhead) / 2, QChar(0x00E9))
        + QString(int(FeedbackClient::largestBody - overhead) % 2, QLatin1Char('a'));
    ASSERT_EQ(record(fits).encoded().size(), FeedbackClient::largestBody);
    const qsizetype earlier = server->requestsTo("/app/feedback").size();
    ASSERT_TRUE(submit(record(fits)));
    ASSERT_TRUE(server->waitFor([&] { return server->requestsTo("/app/feedback").size() == earlier + 1; }));
    EXPECT_EQ(server->requestsTo("/app/feedback").last().body.size(), FeedbackClient::largestBody);

    const int connectionsBefore = server->connectionCount();
    const auto tooLarge = submit(record(fits + QStringLiteral("a")));
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error(), FeedbackError::tooLarge);
    // An escaped control character costs six bytes.
    const auto escaped = submit(record(fits.left(fits.size() - 3) + QString(QChar(0x01))));
    ASSERT_FALSE(escaped);
    EXPECT_EQ(escaped.error(), FeedbackError::tooLarge);
    EXPECT_EQ(server->connectionCount(), connectionsBefore);
    EXPECT_EQ(server->requestsTo("/app/feedback").size(), earlier + 1);
}
