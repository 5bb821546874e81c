#include "diagnostics/network/NetworkSession.h"

#include "diagnostics/network/NetworkRequests.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace quillvane {

namespace {

int effectivePort(const QUrl& url)
{
    return url.port(443);
}

bool isPlainPath(const QString& path)
{
    return path.startsWith(QLatin1Char('/')) && !path.startsWith(QStringLiteral("//"))
        && !path.contains(QLatin1Char('?')) && !path.contains(QLatin1Char('#'));
}

QNetworkRequest networkRequest(const QUrl& url, const HttpRequest& request, const NetworkEndpoint& endpoint,
                               const NetworkLimits& limits)
{
    QNetworkRequest result = ephemeralRequest(url, endpoint, limits.idleTimeout);
    for (const auto& [name, value] : request.headers)
        result.setRawHeader(name, value);
    return result;
}

} // namespace

NetworkFailure failureOf(QNetworkReply::NetworkError error, int status)
{
    switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::UnknownProxyError:
        return {NetworkError::tlsFailed, status};
    // An idle timeout aborts the reply; our own aborts never reach this mapping.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return {NetworkError::timedOut, status};
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return {NetworkError::protocolError, status};
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return {NetworkError::unreachable, status};
    default:
        break;
    }
    if (status >= 300 && status < 400)
        return {NetworkError::redirected, status};
    if (status >= 400 || (status != 0 && status < 200))
        return {NetworkError::httpStatus, status};
    // No answer, or a good answer whose body was cut off.
    return {NetworkError::connectionFailed, status};
}

namespace {

// The errors Qt gives an answer by its status alone: the answer itself arrived whole.
bool isRefusalError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || error == QNetworkReply::ProtocolInvalidOperationError
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// Resumes the awaiting coroutine after the transfer's finished signal has returned, so
// the transfer is never deleted under its own emission.
struct TransferEnd {
    NetworkTransfer* transfer;
    std::optional<NetworkResult> result;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting)
    {
        QObject::connect(transfer, &NetworkTransfer::finished, transfer, [this, awaiting](const NetworkResult& ended) {
            result.emplace(ended);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [awaiting] { awaiting.resume(); },
                                      Qt::QueuedConnection);
        });
    }
    NetworkResult await_resume() { return std::move(*result); }
};

} // namespace

QNetworkRequest ephemeralRequest(const QUrl& url, const NetworkEndpoint& endpoint, std::chrono::milliseconds idleTimeout)
{
    QNetworkRequest result(url);
    result.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    result.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    result.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    result.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    result.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    result.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    result.setTransferTimeout(int(idleTimeout.count()));

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!endpoint.trustsSystemAuthorities)
        tls.setCaCertificates(endpoint.trustedAuthorities);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    result.setSslConfiguration(tls);
    return result;
}

bool NetworkEndpoint::isValid() const
{
    return origin.isValid() && origin.scheme() == QStringLiteral("https") && !origin.host().isEmpty()
        && origin.userInfo().isEmpty() && (origin.path().isEmpty() || origin.path() == QStringLiteral("/"))
        && !origin.hasQuery() && !origin.hasFragment();
}

bool NetworkEndpoint::contains(const QUrl& url) const
{
    return isValid() && url.scheme() == origin.scheme() && url.host() == origin.host()
        && effectivePort(url) == effectivePort(origin) && url.userInfo().isEmpty();
}

NetworkTransfer::NetworkTransfer(QNetworkReply* reply, const HttpRequest& request, const NetworkLimits& limits,
                                 QObject* parent)
    : QObject(parent)
    , m_reply(reply)
    , m_totalTimer(new QTimer(this))
    , m_maximumBodyBytes(limits.maximumBodyBytes)
    , m_sink(request.bodySink)
    , m_keepsRefusals(request.keepsRefusals)
{
    if (!m_reply) {
        QTimer::singleShot(0, this, [this] { finish(NetworkFailure{NetworkError::outsideEndpoint}); });
        return;
    }
    m_reply->setParent(this);
    m_reply->setReadBufferSize(m_maximumBodyBytes + 1);
    m_totalTimer->setSingleShot(true);
    connect(m_totalTimer, &QTimer::timeout, this, [this] {
        finish(NetworkFailure{NetworkError::timedOut, m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()});
    });
    m_totalTimer->start(limits.totalTimeout);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &NetworkTransfer::checkHeaders);
    connect(m_reply, &QNetworkReply::readyRead, this, &NetworkTransfer::readBody);
    connect(m_reply, &QNetworkReply::finished, this, &NetworkTransfer::complete);
}

void NetworkTransfer::abort()
{
    finish(NetworkFailure{NetworkError::canceled});
}

// Decides as soon as the headers say the answer cannot be used, instead of reading it.
void NetworkTransfer::checkHeaders()
{
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400) {
        finish(NetworkFailure{NetworkError::redirected, status});
        return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_maximumBodyBytes)
        finish(NetworkFailure{NetworkError::bodyTooLarge, status});
}

void NetworkTransfer::readBody()
{
    if (!m_reply->isOpen())
        return;
    const QByteArray part = m_reply->read(m_maximumBodyBytes - m_received + 1);
    if (part.isEmpty())
        return;
    m_received += part.size();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_received > m_maximumBodyBytes) {
        finish(NetworkFailure{NetworkError::bodyTooLarge, status});
        return;
    }
    if (!m_sink) {
        m_body += part;
    } else if (m_sink->write(part) != part.size()) {
        finish(NetworkFailure{NetworkError::sinkFailed, status});
        return;
    }
    emit bodyReceived(m_received);
}

void NetworkTransfer::complete()
{
    if (m_isFinished)
        return;
    readBody();
    if (m_isFinished)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_keepsRefusals && status >= 400 && isRefusalError(m_reply->error())) {
        finish(HttpResponse{status, m_body});
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError) {
        finish(failureOf(m_reply->error(), status));
        return;
    }
    if (status < 200 || status >= 300) {
        finish(failureOf(QNetworkReply::NoError, status));
        return;
    }
    finish(HttpResponse{status, m_body});
}

void NetworkTransfer::finish(const NetworkResult& result)
{
    if (m_isFinished)
        return;
    m_isFinished = true;
    m_totalTimer->stop();
    if (m_reply) {
        // Nothing the reply does from here on may reach us again.
        m_reply->disconnect(this);
        if (m_reply->isRunning())
            m_reply->abort();
    }
    emit finished(result);
    deleteLater();
}

NetworkSession::NetworkSession(NetworkEndpoint endpoint, NetworkLimits limits, QObject* parent)
    : QObject(parent)
    , m_endpoint(std::move(endpoint))
    , m_limits(limits)
    , m_manager(new QNetworkAccessManager(this))
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setStrictTransportSecurityEnabled(false);
    // Credentials are never supplied: an authentication request ends the transfer with
    // its 401 or 407 answer.
}

NetworkSession::~NetworkSession()
{
    abortAll();
    // Replies go before the manager that made them.
    qDeleteAll(findChildren<NetworkTransfer*>(Qt::FindDirectChildrenOnly));
}

NetworkTransfer* NetworkSession::send(const HttpRequest& request)
{
    QUrl url = m_endpoint.origin;
    url.setPath(request.path);
    if (!isPlainPath(request.path) || !m_endpoint.contains(url))
        return new NetworkTransfer(nullptr, request, m_limits, this);
    QNetworkReply* reply = m_manager->sendCustomRequest(networkRequest(url, request, m_endpoint, m_limits),
                                                        request.method, request.body);
    return new NetworkTransfer(reply, request, m_limits, this);
}

QCoro::Task<NetworkResult> NetworkSession::perform(HttpRequest request)
{
    auto ending = completion(send(request));
    NetworkResult result = co_await ending;
    co_return result;
}

QCoro::Task<NetworkResult> NetworkSession::completion(NetworkTransfer* transfer)
{
    TransferEnd end{transfer, std::nullopt};
    NetworkResult result = co_await end;
    co_return result;
}

void NetworkSession::abortAll()
{
    for (NetworkTransfer* transfer : findChildren<NetworkTransfer*>(Qt::FindDirectChildrenOnly))
        transfer->abort();
}

int NetworkSession::transfersInFlight() const
{
    int count = 0;
    for (const NetworkTransfer* transfer : findChildren<NetworkTransfer*>(Qt::FindDirectChildrenOnly))
        count += transfer->isFinished() ? 0 : 1;
    return count;
}

} // namespace quillvane
