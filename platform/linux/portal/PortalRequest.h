#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

class QDBusServiceWatcher;

namespace quillvane {

// The answer of one desktop-portal request: the Response signal of its request object.
// A portal that leaves the bus before answering has answered "other" (2).
class PortalRequest : public QObject {
    Q_OBJECT

public:
    PortalRequest(QDBusConnection bus, QString service, QString path);
    ~PortalRequest() override;

    // Calls a portal method whose options carry handle_token = token and listens for its
    // answer where the portal says it comes; none when the call failed.
    static QCoro::Task<std::unique_ptr<PortalRequest>> send(QDBusConnection bus, QDBusMessage call, QString token,
                                                           std::chrono::milliseconds callTimeout);
    // Where a portal answers the request of that token from this connection.
    static QString requestPath(const QDBusConnection& bus, const QString& token);

    bool hasAnswer() const { return m_response.has_value(); }
    // 0 when granted, 1 when the user cancelled, 2 for anything else.
    uint response() const { return m_response.value_or(2); }
    QVariantMap results() const { return m_results; }
    // True when the answer came within timeout.
    QCoro::Task<bool> waitForAnswer(std::chrono::milliseconds timeout);
    // For a dialog the user answers in their own time.
    QCoro::Task<> waitForAnswer();

signals:
    void answered();

private slots:
    void respond(uint response, const QVariantMap& results);

private:
    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    QDBusServiceWatcher* m_portalLeaving;
    std::optional<uint> m_response;
    QVariantMap m_results;
};

} // namespace quillvane
