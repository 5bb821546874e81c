#include "lifecycle/ActivationChannel.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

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

QString ActivationChannel::socketPath(const QString& name) const
{
    return QDir(m_directory).filePath(name);
}

bool ActivationChannel::observe(const QString& name)
{
    stopObserving();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The name carries our pid, so a socket file under it is a leftover of a dead
    // process that had the same pid.
    QLocalServer::removeServer(socketPath(name));
    if (!m_server->listen(socketPath(name))) {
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
    socket.connectToServer(socketPath(name));
    if (!socket.waitForConnected(kPostTimeoutMs))
        return false;
    socket.write(kRequest);
    const bool written = socket.waitForBytesWritten(kPostTimeoutMs);
    socket.disconnectFromServer();
    return written;
}

} // namespace quillvane
