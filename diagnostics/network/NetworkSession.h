#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QUrl>

#include <chrono>
#include <utility>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace quillvane {

// Where a client may connect: one https origin (scheme, host, optional port, nothing
// else) and the certificate authorities it trusts there. The application passes its
// build constants and the system store; tests a loopback server and its own authority.
struct NetworkEndpoint {
    QUrl origin;
    QList<QSslCertificate> trustedAuthorities;
    // Trust the system's store instead, looked up only as a handshake needs it: reading
    // the whole store costs a third of a second.
    bool trustsSystemAuthorities = false;

    [[nodiscard]] bool isValid() const;
    // Same scheme, host and port as the origin.
    [[nodiscard]] bool contains(const QUrl& url) const;
};

struct NetworkLimits {
    // The longest silence of the connection.
    std::chrono::milliseconds idleTimeout;
    // The longest whole exchange, connection to last byte.
    std::chrono::milliseconds totalTimeout;
    // Longer answers fail instead of filling memory.
    qint64 maximumBodyBytes;
};

struct HttpRequest {
    QByteArray method = "POST";
    // Absolute path under the endpoint's origin, starting with "/".
    QString path;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Where the answer's body goes as it arrives, instead of into memory (downloads).
    // The caller keeps it open until the transfer has finished.
    QIODevice* bodySink = nullptr;
    // A 4xx or 5xx answer finishes as a response with its status and body, for clients
    // whose service explains a refusal in the body; otherwise it fails with httpStatus.
    bool keepsRefusals = false;
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
};

enum class NetworkError {
    outsideEndpoint,   // the request named another origin or a malformed path
    unreachable,       // no connection was made, so nothing was sent: offline, refused, no such host
    connectionFailed,  // reset or closed without an answer
    tlsFailed,         // handshake failed or the certificate is not trusted
    timedOut,          // idle or total time exceeded
    redirected,        // any 3xx answer; redirects are never followed
    httpStatus,        // an answer outside 2xx and 3xx
    bodyTooLarge,      // the answer exceeds the session's cap
    protocolError,     // not HTTP, or broken framing
    canceled,          // aborted by the caller or by the end of the session
    sinkFailed,        // the body could not be written to the request's sink
};

struct NetworkFailure {
    NetworkError error;
    int status = 0;  // the HTTP status when there was one

    bool operator==(const NetworkFailure&) const = default;
};

using NetworkResult = Result<HttpResponse, NetworkFailure>;

// One request of a session. It reports finished exactly once, also when aborted or when
// its session ends, and deletes itself afterwards.
class NetworkTransfer : public QObject {
    Q_OBJECT

public:
    void abort();
    bool isFinished() const { return m_isFinished; }

signals:
    void finished(const quillvane::NetworkResult& result);
    // Bytes of the body received so far.
    void bodyReceived(qint64 bytes);

private:
    friend class NetworkSession;
    NetworkTransfer(QNetworkReply* reply, const HttpRequest& request, const NetworkLimits& limits, QObject* parent);
    void readBody();
    void checkHeaders();
    void complete();
    void finish(const NetworkResult& result);

    QNetworkReply* m_reply;
    QTimer* m_totalTimer;
    qint64 m_maximumBodyBytes;
    QIODevice* m_sink;
    bool m_keepsRefusals;
    qint64 m_received = 0;
    QByteArray m_body;
    bool m_isFinished = false;
};

// An ephemeral HTTPS session towards one endpoint: no cookies, no cache, no stored or
// asked-for credentials, no redirects followed (a 3xx fails), an idle and a total time
// limit, answers read up to a cap. Ending the session aborts its transfers and drops
// their connections.
class NetworkSession : public QObject {
    Q_OBJECT

public:
    NetworkSession(NetworkEndpoint endpoint, NetworkLimits limits, QObject* parent = nullptr);
    ~NetworkSession() override;

    // Starts the request; the transfer belongs to the session. A request outside the
    // endpoint finishes with outsideEndpoint on the next turn of the event loop.
    NetworkTransfer* send(const HttpRequest& request);
    // Sends the request and resumes once it has finished, on a later turn of the event
    // loop, so the caller may end the session right away.
    QCoro::Task<NetworkResult> perform(HttpRequest request);
    // The same for a transfer already sent, whose progress the caller follows.
    static QCoro::Task<NetworkResult> completion(NetworkTransfer* transfer);
    void abortAll();
    int transfersInFlight() const;

private:
    NetworkEndpoint m_endpoint;
    NetworkLimits m_limits;
    QNetworkAccessManager* m_manager;
};

} // namespace quillvane
