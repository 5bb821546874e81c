#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace quillvane {

// The one-way "show yourself" request a second launch sends the running instance:
// a local socket named after the request, in the per-user runtime folder.
class ActivationChannel : public QObject {
    Q_OBJECT

public:
    explicit ActivationChannel(QString directory, QObject* parent = nullptr);
    ~ActivationChannel() override;

    // Starts receiving requests posted under name; false when the socket cannot be made.
    [[nodiscard]] bool observe(const QString& name);
    void stopObserving();
    // Delivers one request to whoever observes name; false when nobody does.
    [[nodiscard]] bool post(const QString& name) const;
    // True when a process observes name in directory, without sending it a request.
    [[nodiscard]] static bool isObserved(const QString& directory, const QString& name);

signals:
    void requestReceived();

private:
    static QString socketPath(const QString& directory, const QString& name);

    QString m_directory;
    QLocalServer* m_server = nullptr;
};

} // namespace quillvane
