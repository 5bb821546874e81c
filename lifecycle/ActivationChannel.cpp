#include "lifecycle/ActivationChannel.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillvane {

namespace {
constexpr int kPostTimeoutMs = 2000;
// A command's answer waits for the instance's event loop, which a busy start may hold.
constexpr int kCommandAnswerTimeoutMs = 10000;
const QByteArray kRequest = QByteArrayLiteral("activate\n");
const QByteArray kCommandPrefix = QByteArrayLiteral("command ");

const QByteArray kDone = QByteArrayLiteral("done");
const QByteArray kUnknown = QByteArrayLiteral("unknown");
const QByteArray kRefused = QByteArrayLiteral("refused");

// The socket file is the user's own, but a folder others may reach (a runtime folder
// shared by mistake) must not let them drive the microphone.
bool isSameUser(const QLocalSocket& socket)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0
           && credentials.uid == ::getuid();
}
} // namespace

ActivationChannel::ActivationChannel(QString directory, QObject* parent)
    : QObject(parent)
    , m_directory(std::move(directory))
{
}

ActivationChannel::~ActivationChannel()
{
    stopObserving();
}

QString ActivationChannel::socketPath(const QString& directory, const QString& name)
{
    return QDir(directory).filePath(name);
}

bool ActivationChannel::isObserved(const QString& directory, const QString& name)
{
    // The observer removes its socket when it stops; one that crashed leaves it, but its
    // pid in the name then belongs to no copy of ours.
    struct stat info {};
    const QByteArray path = QFile::encodeName(socketPath(directory, name));
    return ::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool ActivationChannel::observe(const QString& name)
{
    stopObserving();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The name carries our pid, so a socket file under it is a leftover of a dead
    // process that had the same pid.
    QLocalServer::removeServer(socketPath(m_directory, name));
    if (!m_server->listen(socketPath(m_directory, name))) {
        qWarning("Activation requests cannot be received: %s", qPrintable(m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            receive(socket);
    });
    return true;
}

void ActivationChannel::receive(QLocalSocket* socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!isSameUser(*socket)) {
        socket->write(kRefused + '\n');
        socket->disconnectFromServer();
        return;
    }
    // A sender that leaves without a word asked to be shown, as earlier versions did.
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        if (!socket->property("answered").toBool())
            emit requestReceived();
    });
    if (socket->bytesAvailable() > 0)
        readRequest(socket);
}

void ActivationChannel::readRequest(QLocalSocket* socket)
{
    if (!socket->canReadLine() || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QByteArray line = socket->readLine().trimmed();
    if (!line.startsWith(kCommandPrefix)) {
        socket->disconnectFromServer();
        emit requestReceived();
        return;
    }
    const bool known = m_commandHandler && m_commandHandler(line.mid(kCommandPrefix.size()));
    socket->write((known ? kDone : kUnknown) + '\n');
    socket->disconnectFromServer();
}

void ActivationChannel::stopObserving()
{
    if (!m_server)
        return;
    m_server->close();
    delete m_server;
    m_server = nullptr;
}

bool ActivationChannel::post(const QString& name) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(m_directory, name));
    if (!socket.waitForConnected(kPostTimeoutMs))
        return false;
    // The primary may close the connection as soon as it has the line, so the write may
    // meet a closed socket: the request has still arrived, and a retry would be a second
    // activation.
    socket.write(kRequest);
    socket.waitForBytesWritten(kPostTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

std::optional<ActivationChannel::CommandReply> ActivationChannel::sendCommand(const QString& name,
                                                                              const QByteArray& command) const
{
    QLocalSocket socket;
    socket.connectToServer(socketPath(m_directory, name));
    if (!socket.waitForConnected(kPostTimeoutMs))
        return std::nullopt;
    socket.write(kCommandPrefix + command + '\n');
    socket.waitForBytesWritten(kPostTimeoutMs);
    while (!socket.canReadLine() && socket.waitForReadyRead(kCommandAnswerTimeoutMs)) {
    }
    const QByteArray answer = socket.readLine().trimmed();
    socket.disconnectFromServer();
    if (answer == kDone)
        return CommandReply::done;
    if (answer == kUnknown)
        return CommandReply::unknown;
    if (answer == kRefused)
        return CommandReply::refused;
    return CommandReply::noAnswer;
}

} // namespace quillvane
