#include "diagnostics/network/NetworkSession.h"

#include "tests/support/HttpsServerTest.h"

#include <QBuffer>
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
    EXPECT_EQ(result->error().error, NetworkError::unreachable);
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

// A client that needs the service's explanation of a refusal gets the answer whole;
// redirects and broken answers still fail.
TEST_F(NetworkSessionTest, RefusalsKeptWithTheirBodyWhenAsked)
{
    struct Case {
        QJsonObject rule;
        std::optional<int> status;
    };
    const Case cases[] = {
        {{{"status", 400}, {"body", "bad request"}}, 400},
        {{{"status", 422}, {"body", "why not"}}, 422},
        {{{"status", 429}, {"body", "slow"}}, 429},
        {{{"status", 500}, {"body", "broken"}}, 500},
        {{{"action", "redirect"}, {"status", 307}}, std::nullopt},
        {{{"action", "huge"}, {"status", 422}, {"bytes", 64 * 1024 + 1}}, std::nullopt},
        {{{"action", "malformed"}, {"raw", "HTTP/1.1 422 No\r\nContent-Length: 100\r\n\r\nabc"}}, std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.rule.value("status").toInt());
        server->clearRules();
        QJsonObject rule = testCase.rule;
        rule.insert("path", "/refuse");
        server->addRule(rule);
        NetworkSession session(trusted(), kLimits);
        HttpRequest request = post("/refuse");
        request.keepsRefusals = true;
        const auto kept = run(session, request);
        ASSERT_TRUE(kept);
        ASSERT_EQ(kept->hasValue(), testCase.status.has_value());
        if (!testCase.status)
            continue;
        EXPECT_EQ(kept->value().status, *testCase.status);
        EXPECT_EQ(kept->value().body, testCase.rule.value("body").toString().toUtf8());

        const auto plain = run(session, post("/refuse"));
        ASSERT_TRUE(plain);
        ASSERT_FALSE(plain->hasValue());
        EXPECT_EQ(plain->error().status, *testCase.status);
    }
}

// Downloads stream to a file instead of memory, still bounded by the cap, and report
// their progress.
TEST_F(NetworkSessionTest, ABodySinkReceivesTheBodyUpToTheCap)
{
    server->addRule({{"path", "/file"}, {"action", "huge"}, {"bytes", 64 * 1024}});
    NetworkSession session(trusted(), kLimits);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    HttpRequest request{"GET", "/file", {}, {}, &sink};
    NetworkTransfer* transfer = session.send(request);
    qint64 lastProgress = 0;
    QObject::connect(transfer, &NetworkTransfer::bodyReceived, [&](qint64 bytes) { lastProgress = bytes; });
    std::optional<NetworkResult> result;
    QObject::connect(transfer, &NetworkTransfer::finished, [&](const NetworkResult& value) { result = value; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    ASSERT_TRUE(result->hasValue());
    EXPECT_TRUE(result->value().body.isEmpty());
    EXPECT_EQ(sink.data(), QByteArray(64 * 1024, 'x'));
    EXPECT_EQ(lastProgress, 64 * 1024);

    server->addRule({{"path", "/file"}, {"action", "huge"}, {"bytes", 64 * 1024 + 1}, {"chunked", true}});
    QBuffer overfull;
    overfull.open(QIODevice::WriteOnly);
    const auto tooLarge = run(session, {"GET", "/file", {}, {}, &overfull});
    ASSERT_TRUE(tooLarge);
    ASSERT_FALSE(tooLarge->hasValue());
    EXPECT_EQ(tooLarge->error().error, NetworkError::bodyTooLarge);
    EXPECT_LE(overfull.size(), 64 * 1024);

    server->addRule({{"path", "/file"}, {"action", "huge"}, {"bytes", 1024}});
    QBuffer closed;
    const auto unwritable = run(session, {"GET", "/file", {}, {}, &closed});
    ASSERT_TRUE(unwritable);
    ASSERT_FALSE(unwritable->hasValue());
    EXPECT_EQ(unwritable->error().error, NetworkError::sinkFailed);
}

// perform() resumes after the transfer is done with, so its caller may end the session
// at once.
TEST_F(NetworkSessionTest, PerformedRequestsLetTheCallerEndTheSession)
{
    server->addRule({{"path", "/ok"}, {"status", 201}, {"body", "done"}});
    auto* session = new NetworkSession(trusted(), kLimits);
    std::optional<NetworkResult> result;
    auto ask = [](NetworkSession* owned, std::optional<NetworkResult>& out) -> QCoro::Task<> {
        auto performing = owned->perform(post("/ok"));
        out.emplace(co_await performing);
        delete owned;
    };
    ask(session, result);
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 30000));
    ASSERT_TRUE(result->hasValue());
    EXPECT_EQ(result->value().body, "done");

    server->addRule({{"path", "/slow"}, {"action", "stall"}});
    NetworkSession ending(trusted(), kLimits);
    std::optional<NetworkResult> aborted;
    auto wait = [](NetworkSession& owner, std::optional<NetworkResult>& out) -> QCoro::Task<> {
        auto performing = owner.perform(post("/slow"));
        out.emplace(co_await performing);
    };
    wait(ending, aborted);
    ASSERT_TRUE(server->waitFor([] { return !server->requestsTo("/slow").isEmpty(); }));
    ending.abortAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return aborted.has_value(); }, 30000));
    ASSERT_FALSE(aborted->hasValue());
    EXPECT_EQ(aborted->error().error, NetworkError::canceled);
}
