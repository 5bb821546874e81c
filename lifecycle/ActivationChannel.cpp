#include "lifecycle/ActivationChannel.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>

namespace quillvane {

namespace {
constexpr int kPostTimeoutMs = 2000;
const QByteArray kRequest = QByteArrayLiteral("activate\n");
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
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            emit requestReceived();
        }
    });
    return true;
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
    // The primary counts the connection itself as the request and closes it at once, so
    // the write may meet a closed socket: the request has still arrived, and a retry
    // would be a second activation.
    socket.write(kRequest);
    socket.waitForBytesWritten(kPostTimeoutMs);
    socket.disconnectFromServer();
    return true;
}

} // namespace quillvane
