#pragma once

#include "diagnostics/network/NetworkSession.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace quillvane {

// Where the body of an answer sits in the whole file.
struct DownloadStart {
    int status = 0;
    // 0 for a whole answer (200); the first byte of the range for a partial one (206).
    qint64 firstByte = 0;
    // The whole file's length as the server gives it, or -1 when it says nothing.
    qint64 totalBytes = -1;
};

struct DownloadPolicy {
    // Hosts a redirect may lead to, besides the host that sent it: exact names, or
    // "*.example.org" for every host under example.org. Only https is ever followed.
    QStringList redirectHosts;
    // The longest silence of the connection; the whole transfer has no time limit,
    // since large files on slow lines take long.
    std::chrono::milliseconds idleTimeout{30000};
    int maximumRedirects = 5;
};

// One GET of a file too large for memory: the body is handed on as it arrives. It
// keeps the network basis's rules (no cookies, cache or credentials, TLS towards the
// endpoint's authorities) except that it follows redirects, and only those to https
// hosts the policy names: file hosts answer a download with a redirect to their store.
// Reports finished exactly once, also when aborted; delete it with deleteLater.
class NetworkDownload : public QObject {
    Q_OBJECT

public:
    // endpoint: the origin a download must start at and the authorities trusted at
    // every host on the way.
    NetworkDownload(NetworkEndpoint endpoint, DownloadPolicy policy, QObject* parent = nullptr);
    ~NetworkDownload() override;

    // An address outside the endpoint finishes with outsideEndpoint on the next turn of
    // the event loop. A positive offset asks for the file from that byte on (Range);
    // the server may still answer with the whole file, which started() tells.
    void start(const QUrl& address, qint64 offset = 0);
    void abort();
    bool isFinished() const { return m_isFinished; }

    [[nodiscard]] static bool isAllowedHost(const QString& host, const QStringList& allowed);
    // "bytes FIRST-LAST/TOTAL" of a 206 answer; nothing when it is not of that form.
    [[nodiscard]] static std::optional<DownloadStart> parseContentRange(const QByteArray& value);

signals:
    void started(const quillvane::DownloadStart& start);
    void received(const QByteArray& bytes);
    void finished(const quillvane::Result<void, quillvane::NetworkFailure>& result);

private:
    void send(const QUrl& address);
    void readHeaders();
    [[nodiscard]] bool followRedirect(int status);
    void readBody();
    void complete();
    void finish(const Result<void, NetworkFailure>& result);
    void dropReply();

    NetworkEndpoint m_endpoint;
    DownloadPolicy m_policy;
    QNetworkAccessManager* m_manager;
    QNetworkReply* m_reply = nullptr;
    qint64 m_offset = 0;
    int m_redirects = 0;
    bool m_hasStarted = false;
    bool m_isFinished = false;
};

} // namespace quillvane
