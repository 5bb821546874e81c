#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

// Drives tests/support/https_test_server.py: a real HTTPS server on 127.0.0.1 with a
// certificate authority made at start. It records every connection, request and close,
// and answers by rules (see /work/notes/https-test-server.md):
//   {"path": "/v3/", "action": "status", "status": 500, "body": "...", "times": 1}
//   {"path": "/feed.json", "file": "/path/of/the/body"}      (bytes of a file)
//   {"action": "redirect", "location": "/x", "status": 301}
//   {"action": "stall"}    answers only after release(), or sees the client go away
//   {"action": "drop"}     closes the connection without an answer
//   {"action": "huge", "bytes": 67108864, "chunked": true}
//   {"action": "trickle", "bytes": 1000, "interval": 0.2}
//   {"action": "malformed"}
//   {"action": "file", "file": "/path", "rate": 1048576, "dropAfter": 4096, "stallAfter": 4096,
//    "ignoreRange": true}   the file, from the byte a Range header names (206)
class HttpsTestServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        int connection = 0;
        QByteArray method;
        QString path;
        QMap<QString, QString> headers;  // names in lower case
        QByteArray body;
    };

    HttpsTestServer();
    ~HttpsTestServer() override;

    // False, with the reason in errorString(), when the server did not come up.
    [[nodiscard]] bool start();
    QString errorString() const { return m_error; }

    // https://127.0.0.1:<port>
    QUrl origin() const;
    QString authorityPath() const { return m_authorityPath; }
    QList<QSslCertificate> trustedAuthorities() const;
    // An authority that signed nothing the server shows: trusting only it fails TLS.
    QList<QSslCertificate> untrustedAuthorities() const;

    // Each waits until the server has taken the command.
    void addRule(const QJsonObject& rule);
    void clearRules();
    void release();

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsTo(const QString& pathPrefix) const;
    int connectionCount() const { return m_connections; }
    int tlsFailureCount() const { return m_tlsFailures; }
    // Connections the client closed while the server was still answering.
    int clientClosedCount() const { return m_clientClosed; }
    int closedCount() const { return m_closed; }
    // Every byte of every request: headers and bodies.
    QByteArray everythingReceived() const;

    // Processes events until condition holds or timeoutMs pass.
    [[nodiscard]] bool waitFor(const std::function<bool()>& condition, int timeoutMs = 20000);

private:
    void readEvents();
    void handleEvent(const QJsonObject& event);
    void command(QJsonObject command);

    QTemporaryDir m_directory;
    QProcess m_process;
    QByteArray m_pending;
    QString m_error;
    int m_port = 0;
    QString m_authorityPath;
    QString m_untrustedAuthorityPath;
    QList<Request> m_requests;
    int m_connections = 0;
    int m_tlsFailures = 0;
    int m_clientClosed = 0;
    int m_closed = 0;
    int m_commandsSent = 0;
    int m_commandsTaken = 0;
};
