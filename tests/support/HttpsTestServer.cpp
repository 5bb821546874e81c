#include "tests/support/HttpsTestServer.h"

#include <QJsonDocument>
#include <QTest>

HttpsTestServer::HttpsTestServer()
{
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &HttpsTestServer::readEvents);
}

HttpsTestServer::~HttpsTestServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool HttpsTestServer::start()
{
    if (!m_directory.isValid()) {
        m_error = QStringLiteral("no temporary folder: %1").arg(m_directory.errorString());
        return false;
    }
    // Debian's interpreter: another python3 earlier on PATH may lack the system's modules.
    m_process.setProgram(QStringLiteral("/usr/bin/python3"));
    m_process.setArguments({QStringLiteral(QUILLVANE_HTTPS_TEST_SERVER), QStringLiteral("--directory"),
                            m_directory.path()});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        m_error = QStringLiteral("the server did not start: %1").arg(m_process.errorString());
        return false;
    }
    if (!waitFor([this] { return m_port != 0 || m_process.state() == QProcess::NotRunning; }, 30000) || m_port == 0) {
        m_error = QStringLiteral("the server did not report its port");
        return false;
    }
    return true;
}

QUrl HttpsTestServer::origin() const
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    return url;
}

QList<QSslCertificate> HttpsTestServer::trustedAuthorities() const
{
    return QSslCertificate::fromPath(m_authorityPath);
}

QList<QSslCertificate> HttpsTestServer::untrustedAuthorities() const
{
    return QSslCertificate::fromPath(m_untrustedAuthorityPath);
}

void HttpsTestServer::addRule(const QJsonObject& rule)
{
    command({{QStringLiteral("rule"), rule}});
}

void HttpsTestServer::clearRules()
{
    command({{QStringLiteral("clear"), true}});
}

void HttpsTestServer::release()
{
    command({{QStringLiteral("release"), true}});
}

void HttpsTestServer::command(QJsonObject command)
{
    const int sequence = ++m_commandsSent;
    command.insert(QStringLiteral("sequence"), sequence);
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    if (!waitFor([&] { return m_commandsTaken >= sequence; }, 10000))
        qWarning("The test server did not take command %d.", sequence);
}

QList<HttpsTestServer::Request> HttpsTestServer::requestsTo(const QString& pathPrefix) const
{
    QList<Request> matching;
    for (const Request& request : m_requests) {
        if (request.path.startsWith(pathPrefix))
            matching.append(request);
    }
    return matching;
}

QByteArray HttpsTestServer::everythingReceived() const
{
    QByteArray all;
    for (const Request& request : m_requests) {
        all += request.method + ' ' + request.path.toUtf8() + '\n';
        for (auto header = request.headers.begin(); header != request.headers.end(); ++header)
            all += header.key().toUtf8() + ": " + header.value().toUtf8() + '\n';
        all += request.body + '\n';
    }
    return all;
}

bool HttpsTestServer::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

void HttpsTestServer::readEvents()
{
    m_pending += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        handleEvent(QJsonDocument::fromJson(line).object());
    }
}

void HttpsTestServer::handleEvent(const QJsonObject& event)
{
    const QString kind = event.value(QStringLiteral("event")).toString();
    if (kind == QStringLiteral("listening")) {
        m_port = event.value(QStringLiteral("port")).toInt();
        m_authorityPath = event.value(QStringLiteral("ca")).toString();
        m_untrustedAuthorityPath = event.value(QStringLiteral("otherCa")).toString();
    } else if (kind == QStringLiteral("connection")) {
        ++m_connections;
    } else if (kind == QStringLiteral("tls-failed")) {
        ++m_tlsFailures;
    } else if (kind == QStringLiteral("client-closed")) {
        ++m_clientClosed;
    } else if (kind == QStringLiteral("closed")) {
        ++m_closed;
    } else if (kind == QStringLiteral("ok")) {
        m_commandsTaken = std::max(m_commandsTaken, event.value(QStringLiteral("sequence")).toInt());
    } else if (kind == QStringLiteral("request")) {
        Request request;
        request.connection = event.value(QStringLiteral("id")).toInt();
        request.method = event.value(QStringLiteral("method")).toString().toUtf8();
        request.path = event.value(QStringLiteral("path")).toString();
        const QJsonObject headers = event.value(QStringLiteral("headers")).toObject();
        for (auto header = headers.begin(); header != headers.end(); ++header)
            request.headers.insert(header.key(), header.value().toString());
        request.body = QByteArray::fromBase64(event.value(QStringLiteral("body")).toString().toLatin1());
        m_requests.append(request);
    }
}
