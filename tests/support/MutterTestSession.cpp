#include "tests/support/MutterTestSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

namespace quillvane::testing {

namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QString remoteDesktopService = u"org.gnome.Mutter.RemoteDesktop"_s;
const QString sessionInterface = u"org.gnome.Mutter.RemoteDesktop.Session"_s;
// A key no application acts on, pressed once so that the seat has a keyboard.
constexpr uint keysymF24 = 0xffd5;

QDBusMessage callRemoteDesktop(const QString& path, const QString& interface, const QString& method,
                               const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(remoteDesktopService, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

} // namespace

QString MutterTestSession::unavailableReason()
{
    if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
        return u"needs the session bus of tools/with-test-services.sh"_s;
    if (QStandardPaths::findExecutable(u"mutter"_s).isEmpty())
        return u"mutter is not installed (tools/install-deps.sh installs it)"_s;
    return {};
}

MutterTestSession::MutterTestSession()
{
    if (!m_runtime.isValid()) {
        fail(u"no runtime folder: "_s + m_runtime.errorString());
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.insert(u"XDG_RUNTIME_DIR"_s, m_runtime.path());
    environment.insert(u"HOME"_s, m_runtime.path());
    m_mutter.setProcessEnvironment(environment);
    m_mutter.setProcessChannelMode(QProcess::MergedChannels);
    m_mutter.setStandardOutputFile(m_runtime.filePath(u"mutter.log"_s));
    QElapsedTimer started;
    started.start();
    m_mutter.start(u"mutter"_s, {u"--headless"_s, u"--wayland"_s, u"--no-x11"_s, u"--virtual-monitor"_s,
                                 u"1280x800"_s});
    if (!awaitStarted())
        return;
    m_startupTime = std::chrono::nanoseconds(started.nsecsElapsed());
    holdKeyboard();
}

MutterTestSession::~MutterTestSession()
{
    if (!m_remoteDesktopSession.isEmpty())
        callRemoteDesktop(m_remoteDesktopSession, sessionInterface, u"Stop"_s);
    m_mutter.terminate();
    if (!m_mutter.waitForFinished(5000)) {
        m_mutter.kill();
        m_mutter.waitForFinished(5000);
    }
}

QString MutterTestSession::display() const
{
    return m_runtime.filePath(u"wayland-0"_s);
}

QProcessEnvironment MutterTestSession::clientEnvironment(QProcessEnvironment base) const
{
    base.remove(u"DISPLAY"_s);
    base.remove(u"QT_QPA_PLATFORM"_s);
    base.remove(u"SWAYSOCK"_s);
    base.insert(u"WAYLAND_DISPLAY"_s, display());
    base.insert(u"XDG_SESSION_TYPE"_s, u"wayland"_s);
    base.insert(u"XDG_CURRENT_DESKTOP"_s, u"GNOME"_s);
    return base;
}

bool MutterTestSession::awaitStarted()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    for (QDeadlineTimer deadline(30s); !deadline.hasExpired(); QThread::msleep(10)) {
        if (m_mutter.state() == QProcess::NotRunning)
            break;
        if (QFileInfo(display()).exists() && bus->isServiceRegistered(remoteDesktopService))
            return true;
    }
    fail(u"mutter did not start"_s);
    return false;
}

bool MutterTestSession::holdKeyboard()
{
    const QDBusMessage created =
        callRemoteDesktop(u"/org/gnome/Mutter/RemoteDesktop"_s, remoteDesktopService, u"CreateSession"_s);
    if (created.type() != QDBusMessage::ReplyMessage) {
        fail(u"no remote desktop session: "_s + created.errorMessage());
        return false;
    }
    m_remoteDesktopSession = created.arguments().value(0).value<QDBusObjectPath>().path();
    for (const auto& [method, arguments] :
         {std::pair{u"Start"_s, QVariantList{}}, std::pair{u"NotifyKeyboardKeysym"_s, QVariantList{keysymF24, true}},
          std::pair{u"NotifyKeyboardKeysym"_s, QVariantList{keysymF24, false}}}) {
        const QDBusMessage reply = callRemoteDesktop(m_remoteDesktopSession, sessionInterface, method, arguments);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            fail(u"the remote desktop session's "_s + method + u" failed: "_s + reply.errorMessage());
            return false;
        }
    }
    return true;
}

void MutterTestSession::fail(const QString& why)
{
    QFile log(m_runtime.filePath(u"mutter.log"_s));
    m_failure = why;
    if (log.open(QIODevice::ReadOnly))
        m_failure += u"; mutter's log:\n"_s + QString::fromLocal8Bit(log.readAll());
}

} // namespace quillvane::testing
