#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace quillvane {

// What a later launch sends the running instance: the "show yourself" request, or a
// command from the command line (the push-to-talk key bound in the desktop, say). A local
// socket named after the request, in the per-user runtime folder; only processes of the
// same user are heard.
class ActivationChannel : public QObject {
    Q_OBJECT

public:
    // How the running instance answered a command.
    enum class CommandReply { done, unknown, refused, noAnswer };
    // Carries out one command; false when it is none the instance knows.
    using CommandHandler = std::function<bool(const QByteArray& command)>;

    explicit ActivationChannel(QString directory, QObject* parent = nullptr);
    ~ActivationChannel() override;

    // Starts receiving requests posted under name; false when the socket cannot be made.
    [[nodiscard]] bool observe(const QString& name);
    void stopObserving();
    // Commands go to handler from now on; without one every command is unknown.
    void setCommandHandler(CommandHandler handler) { m_commandHandler = std::move(handler); }
    // Delivers one request to whoever observes name; false when nobody does.
    [[nodiscard]] bool post(const QString& name) const;
    // Delivers one command to whoever observes name and waits for its answer; nothing
    // when nobody observes name.
    [[nodiscard]] std::optional<CommandReply> sendCommand(const QString& name, const QByteArray& command) const;
    // True when a process observes name in directory, without sending it a request.
    [[nodiscard]] static bool isObserved(const QString& directory, const QString& name);

signals:
    void requestReceived();

private:
    static QString socketPath(const QString& directory, const QString& name);
    void receive(QLocalSocket* socket);
    void readRequest(QLocalSocket* socket);

    QString m_directory;
    QLocalServer* m_server = nullptr;
    CommandHandler m_commandHandler;
};

} // namespace quillvane
