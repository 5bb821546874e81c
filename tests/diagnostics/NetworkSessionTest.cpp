#include "diagnostics/network/NetworkSession.h"

#include "tests/support/HttpsServerTest.h"

#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace quillvane;
using namespace std::chrono_literals;

namespace {

constexpr NetworkLimits kLimits{1s, 3s, 64 * 1024};

class NetworkSessionTest : public HttpsServerTest {
protected:
    NetworkEndpoint trusted() const { return {server->origin(), server->trustedAuthorities()}; }

    static std::optional<NetworkResult> run(NetworkSession& session, const HttpRequest& request)
    {
        NetworkTransfer* transfer = session.send(request);
        std::optional<NetworkResult> result;
        QObject::connect(transfer, &NetworkTransfer::finished, [&](const NetworkResult& value) { result = value; });
        // Far beyond every limit of the session: a hang fails here instead of hanging.
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 30000))
            return std::nullopt;
        return result;
    }

    static HttpRequest post(const QString& path, const QByteArray& body = "{}")
    {
        return {"POST", path, {{"Content-Type", "application/json"}}, body};
    }

};

} // namespace

TEST_F(NetworkSessionTest, PostsAndReadsTheAnswer)
{
    server->addRule({{"path", "/ok"}, {"action", "status"}, {"status", 201}, {"body", "{\"fine\":true}"}});
    NetworkSession session(trusted(), kLimits);
    const auto result = run(session, {"POST", "/ok/here", {{"X-Test", "1"}}, "payload"});
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->hasValue());
    EXPECT_EQ(result->value().status, 201);
    EXPECT_EQ(result->value().body, "{\"fine\":true}");
    const auto requests = server->requestsTo("/ok/here");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().method, "POST");
    EXPECT_EQ(requests.first().body, "payload");
    EXPECT_EQ(requests.first().headers.value("x-test"), "1");
}

// What a hostile or broken server does must end in one typed failure within the
// session's limits, never in a hang, a followed redirect or an unbounded read.
TEST_F(NetworkSessionTest, BadAnswersFailWithTheirReason)
{
    struct Case {
        const char* name;
        QJsonObject rule;
        NetworkFailure expected;
        // Qt's HTTP layer sends a request again, up to three times, when the server
        // closes the connection without a word; nothing in its API turns that off.
        int requestsAtMost = 1;
    };
    const Case cases[] = {
        {"found", {{"action", "redirect"}, {"status", 302}}, {NetworkError::redirected, 302}},
        {"moved permanently", {{"action", "redirect"}, {"status", 301}}, {NetworkError::redirected, 301}},
        {"temporary, keeps method", {{"action", "redirect"}, {"status", 307}}, {NetworkError::redirected, 307}},
        {"permanent, keeps method", {{"action", "redirect"}, {"status", 308}}, {NetworkError::redirected, 308}},
        {"not modified", {{"action", "status"}, {"status", 304}, {"body", ""}}, {NetworkError::redirected, 304}},
        {"server error", {{"action", "status"}, {"status", 500}}, {NetworkError::httpStatus, 500}},
        {"authentication asked",
         {{"action", "status"}, {"status", 401}, {"headers", QJsonObject{{"WWW-Authenticate", "Basic realm=\"x\""}}}},
         {NetworkError::httpStatus, 401}},
        {"silence", {{"action", "stall"}}, {NetworkError::timedOut}},
        {"never idle, never done", {{"action", "trickle"}, {"bytes", 100}, {"interval", 0.3}}, {NetworkError::timedOut, 200}},
        {"dropped", {{"action", "drop"}}, {NetworkError::connectionFailed}, 4},
        {"huge, declared", {{"action", "huge"}, {"bytes", 64 * 1024 * 1024}}, {NetworkError::bodyTooLarge, 200}},
        {"huge, chunked", {{"action", "huge"}, {"bytes", 64 * 1024 * 1024}, {"chunked", true}}, {NetworkError::bodyTooLarge, 200}},
        {"one byte too many", {{"action", "huge"}, {"bytes", 64 * 1024 + 1}, {"chunked", true}}, {NetworkError::bodyTooLarge, 200}},
        {"not http", {{"action", "malformed"}}, {NetworkError::connectionFailed}, 4},
        {"cut short",
         {{"action", "malformed"}, {"raw", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"}},
         {NetworkError::connectionFailed, 200}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QJsonObject rule = testCase.rule;
        rule.insert("path", "/bad");
        server->addRule(rule);
        const int requestsBefore = int(server->requests().size());
        NetworkSession session(trusted(), kLimits);
        const auto result = run(session, post("/bad/case"));
        ASSERT_TRUE(result) << "no answer within 30 s";
        ASSERT_FALSE(result->hasValue()) << result->value().body.toStdString();
        EXPECT_EQ(result->error().error, testCase.expected.error);
        EXPECT_EQ(result->error().status, testCase.expected.status);
        // Nothing followed: no second request, no credentials, no cookie sent back.
        ASSERT_TRUE(server->waitFor([&] { return server->requests().size() > requestsBefore; }));
        QTest::qWait(200);
        EXPECT_LE(server->requests().size() - requestsBefore, testCase.requestsAtMost);
        EXPECT_TRUE(server->requests().last().headers.value("authorization").isEmpty());
        EXPECT_TRUE(server->requests().last().headers.value("cookie").isEmpty());
        server->clearRules();
    }
    EXPECT_TRUE(server->requestsTo("/elsewhere").isEmpty());
}

TEST_F(NetworkSessionTest, ExactlyTheCapIsAccepted)
{
    server->addRule({{"path", "/cap"}, {"action", "huge"}, {"bytes", 64 * 1024}});
    NetworkSession session(trusted(), kLimits);
    const auto result = run(session, post("/cap"));
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->hasValue());
    EXPECT_EQ(result->value().body.size(), 64 * 1024);
}

TEST_F(NetworkSessionTest, CookiesAreNeverSentBack)
{
    server->addRule({{"path", "/cookie"}, {"action", "status"},
                     {"headers", QJsonObject{{"Set-Cookie", "tracker=1; Path=/"}}}});
    NetworkSession session(trusted(), kLimits);
    for (int round = 0; round < 2; ++round) {
        const auto result = run(session, post("/cookie"));
        ASSERT_TRUE(result && result->hasValue());
    }
    const auto requests = server->requestsTo("/cookie");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests.last().headers.value("cookie").isEmpty());
}

// Neither another authority nor the system's store vouches for the test certificate.
TEST_F(NetworkSessionTest, UntrustedCertificateFailsTheHandshake)
{
    for (const NetworkEndpoint& endpoint : {NetworkEndpoint{server->origin(), server->untrustedAuthorities()},
                                            NetworkEndpoint{server->origin(), {}, true}}) {
        SCOPED_TRACE(endpoint.trustsSystemAuthorities ? "system store" : "another authority");
        const int failuresBefore = server->tlsFailureCount();
        NetworkSession session(endpoint, kLimits);
        const auto result = run(session, post("/tls"));
        ASSERT_TRUE(result);
        ASSERT_FALSE(result->hasValue());
        EXPECT_EQ(result->error().error, NetworkError::tlsFailed);
        EXPECT_TRUE(server->waitFor([&] { return server->tlsFailureCount() == failuresBefore + 1; }));
    }
    EXPECT_TRUE(server->requestsTo("/tls").isEmpty());
}

TEST_F(NetworkSessionTest, NobodyListeningFailsTheConnection)
{
    QTcpServer reserved;
    ASSERT_TRUE(reserved.listen(QHostAddress::LocalHost));
    QUrl closed = server->origin();
    closed.setPort(reserved.serverPort());
    reserved.close();
    NetworkSession session({closed, server->trustedAuthorities()}, kLimits);
    const auto result = run(session, post("/down"));
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->hasValue());
    EXPECT_EQ(result->error().error, NetworkError::connectionFailed);
}

TEST_F(NetworkSessionTest, RequestsOutsideTheEndpointNeverConnect)
{
    const int connectionsBefore = server->connectionCount();
    NetworkSession session(trusted(), kLimits);
    for (const QString& path : {QStringLiteral("//elsewhere.example/x"), QStringLiteral("relative"),
                                QStringLiteral("/query?x=1"), QString()}) {
        SCOPED_TRACE(path.toStdString());
        const auto result = run(session, post(path));
        ASSERT_TRUE(result);
        ASSERT_FALSE(result->hasValue());
        EXPECT_EQ(result->error().error, NetworkError::outsideEndpoint);
    }
    for (const QUrl& origin : {QUrl("http://127.0.0.1:1"), QUrl("https://user:pw@127.0.0.1:1"),
                               QUrl("https://127.0.0.1:1/path")}) {
        SCOPED_TRACE(origin.toString().toStdString());
        NetworkSession invalid({origin, server->trustedAuthorities()}, kLimits);
        const auto result = run(invalid, post("/x"));
        ASSERT_TRUE(result);
        ASSERT_FALSE(result->hasValue());
        EXPECT_EQ(result->error().error, NetworkError::outsideEndpoint);
    }
    QTest::qWait(100);
    EXPECT_EQ(server->connectionCount(), connectionsBefore);
}

// Aborting, and ending the session, cancel at once and close the connection: the
// server sees the client go away while it is still holding the answer back.
TEST_F(NetworkSessionTest, AbortAndSessionEndDropTheConnection)
{
    server->addRule({{"path", "/hold"}, {"action", "stall"}});
    const NetworkLimits patient{30s, 60s, 1024};
    for (const bool endSession : {false, true}) {
        SCOPED_TRACE(endSession ? "session ended" : "transfer aborted");
        const int closedBefore = server->clientClosedCount();
        const int requestsBefore = int(server->requests().size());
        auto session = std::make_unique<NetworkSession>(trusted(), patient);
        NetworkTransfer* transfer = session->send(post("/hold"));
        std::optional<NetworkResult> result;
        QObject::connect(transfer, &NetworkTransfer::finished, [&](const NetworkResult& value) { result = value; });
        QPointer<NetworkTransfer> watched = transfer;
        ASSERT_TRUE(server->waitFor([&] { return server->requests().size() == requestsBefore + 1; }, 3000)) << server->requests().size() - requestsBefore;
        EXPECT_EQ(session->transfersInFlight(), 1);
        if (endSession)
            session.reset();
        else
            transfer->abort();
        ASSERT_TRUE(result);
        ASSERT_FALSE(result->hasValue());
        EXPECT_EQ(result->error().error, NetworkError::canceled);
        EXPECT_TRUE(server->waitFor([&] { return server->clientClosedCount() == closedBefore + 1; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }, 5000)) << "the transfer was not deleted";
    }
}
