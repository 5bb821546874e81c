#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace quillvane {

// The answer of one desktop-portal request: the Response signal of its request object.
class PortalRequest : public QObject {
    Q_OBJECT

public:
    PortalRequest(QDBusConnection bus, QString service, QString path);
    ~PortalRequest() override;

    bool hasAnswer() const { return m_response.has_value(); }
    // 0 when granted, 1 when the user cancelled, 2 for anything else.
    uint response() const { return m_response.value_or(2); }
    QVariantMap results() const { return m_results; }
    // True when the answer came within timeout.
    QCoro::Task<bool> waitForAnswer(std::chrono::milliseconds timeout);

signals:
    void answered();

private slots:
    void respond(uint response, const QVariantMap& results);

private:
    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    std::optional<uint> m_response;
    QVariantMap m_results;
};

} // namespace quillvane
