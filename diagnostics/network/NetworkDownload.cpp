#include "diagnostics/network/NetworkDownload.h"

#include "diagnostics/network/NetworkRequests.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTimer>

#include <utility>

namespace quillvane {

namespace {

// Enough to keep the line busy, little enough that a slow disk holds Qt back instead of
// letting it gather the file in memory.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

int statusOf(const QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

NetworkDownload::NetworkDownload(NetworkEndpoint endpoint, DownloadPolicy policy, QObject* parent)
    : QObject(parent)
    , m_endpoint(std::move(endpoint))
    , m_policy(std::move(policy))
    , m_manager(new QNetworkAccessManager(this))
{
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager->setStrictTransportSecurityEnabled(false);
}

NetworkDownload::~NetworkDownload()
{
    dropReply();
}

bool NetworkDownload::isAllowedHost(const QString& host, const QStringList& allowed)
{
    const QString name = host.toLower();
    for (const QString& entry : allowed) {
        if (entry.startsWith(QStringLiteral("*."))) {
            if (name.endsWith(entry.mid(1)) && name.size() > entry.size() - 1)
                return true;
        } else if (name == entry) {
            return true;
        }
    }
    return false;
}

std::optional<DownloadStart> NetworkDownload::parseContentRange(const QByteArray& value)
{
    static const QRegularExpression form(QStringLiteral(R"(^bytes (\d{1,18})-(\d{1,18})/(\d{1,18}|\*)$)"));
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(value.trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    const qint64 first = match.captured(1).toLongLong();
    const qint64 last = match.captured(2).toLongLong();
    const qint64 total = match.captured(3) == QStringLiteral("*") ? -1 : match.captured(3).toLongLong();
    if (last < first || (total >= 0 && last >= total))
        return std::nullopt;
    return DownloadStart{206, first, total};
}

void NetworkDownload::start(const QUrl& address, qint64 offset)
{
    m_offset = offset;
    if (!m_endpoint.contains(address)) {
        QTimer::singleShot(0, this, [this] { finish(NetworkFailure{NetworkError::outsideEndpoint}); });
        return;
    }
    send(address);
}

void NetworkDownload::abort()
{
    finish(NetworkFailure{NetworkError::canceled});
}

void NetworkDownload::send(const QUrl& address)
{
    QNetworkRequest request = ephemeralRequest(address, m_endpoint, m_policy.idleTimeout);
    if (m_offset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_offset) + '-');
    m_reply = m_manager->get(request);
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &NetworkDownload::readHeaders);
    connect(m_reply, &QNetworkReply::readyRead, this, &NetworkDownload::readBody);
    // A followed redirect replaces the reply; only the current one may end the download.
    connect(m_reply, &QNetworkReply::finished, this, [this, reply = m_reply] {
        if (reply == m_reply)
            complete();
    });
}

void NetworkDownload::readHeaders()
{
    if (m_isFinished || m_hasStarted)
        return;
    const int status = statusOf(m_reply);
    if (status >= 300 && status < 400) {
        if (!followRedirect(status))
            finish(NetworkFailure{NetworkError::redirected, status});
        return;
    }
    if (status != 200 && status != 206) {
        finish(failureOf(QNetworkReply::NoError, status));
        return;
    }
    DownloadStart start{status, 0, -1};
    if (status == 206) {
        const auto range = parseContentRange(m_reply->rawHeader("Content-Range"));
        if (!range) {
            finish(NetworkFailure{NetworkError::protocolError, status});
            return;
        }
        start = *range;
    } else if (const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader); length.isValid()) {
        start.totalBytes = length.toLongLong();
    }
    m_hasStarted = true;
    emit started(start);
}

// The next address must be https on the host that sent the redirect or on one the
// policy names: never plain http, never a host the caller did not vouch for.
bool NetworkDownload::followRedirect(int status)
{
    const QUrl current = m_reply->url();
    const QUrl next = current.resolved(QUrl::fromEncoded(m_reply->rawHeader("Location"), QUrl::StrictMode));
    const bool allowed = next.isValid() && next.scheme() == QStringLiteral("https") && !next.host().isEmpty()
        && next.userInfo().isEmpty()
        && (next.host() == current.host() || isAllowedHost(next.host(), m_policy.redirectHosts));
    if (!allowed || m_redirects >= m_policy.maximumRedirects || status == 304)
        return false;
    ++m_redirects;
    dropReply();
    send(next);
    return true;
}

void NetworkDownload::readBody()
{
    if (m_isFinished || !m_hasStarted)
        return;
    // A receiver may abort from its slot, which drops the reply under this loop.
    while (m_reply && m_reply->bytesAvailable() > 0) {
        const QByteArray part = m_reply->read(kReadBufferBytes);
        if (part.isEmpty())
            break;
        emit received(part);
    }
}

void NetworkDownload::complete()
{
    if (m_isFinished)
        return;
    const QNetworkReply* reply = m_reply;
    // Headers that came with the end of the reply, as a redirect's may.
    if (!m_hasStarted && statusOf(m_reply) != 0)
        readHeaders();
    if (m_isFinished || reply != m_reply)
        return;
    readBody();
    if (m_isFinished)
        return;
    const int status = statusOf(m_reply);
    if (m_reply->error() != QNetworkReply::NoError || !m_hasStarted) {
        finish(failureOf(m_reply->error(), status));
        return;
    }
    finish({});
}

void NetworkDownload::finish(const Result<void, NetworkFailure>& result)
{
    if (m_isFinished)
        return;
    m_isFinished = true;
    dropReply();
    emit finished(result);
}

void NetworkDownload::dropReply()
{
    if (!m_reply)
        return;
    // Nothing the reply does from here on may reach us again. It is aborted on the next
    // turn of the event loop: Qt may be inside its own error handling of this reply
    // right now (an error status), and an abort from there reports the error twice.
    QNetworkReply* reply = std::exchange(m_reply, nullptr);
    reply->disconnect(this);
    QTimer::singleShot(0, reply, [reply] {
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    });
}

} // namespace quillvane
