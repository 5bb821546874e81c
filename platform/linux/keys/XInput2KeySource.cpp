#include "platform/linux/keys/XInput2KeySource.h"

#include "core/Localization.h"
#include "core/MonotonicClock.h"

#include <QSet>
#include <QSocketNotifier>
#include <QThread>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace quillvane {

namespace {

bool isWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || qEnvironmentVariable("XDG_SESSION_TYPE") == QStringLiteral("wayland");
}

// X server times are milliseconds of the server's monotonic clock, in 32 bits; the
// edge lies the wrapped difference before now.
qint64 monotonicFromServerTime(Time serverTime)
{
    const qint64 nowMilliseconds = monotonicNanoseconds() / 1'000'000;
    const quint32 age = quint32(nowMilliseconds) - quint32(serverTime);
    return (nowMilliseconds - qint64(age)) * 1'000'000;
}

// The connections of key sources, whose loss must not end the process; any other
// display's loss goes to the handler that was there before.
QSet<Display*>& watchedDisplays()
{
    static QSet<Display*> displays;
    return displays;
}

XIOErrorHandler previousIOErrorHandler = nullptr;

int handleIOError(Display* display)
{
    // Returning hands over to the display's exit handler: ours marks the source lost.
    if (watchedDisplays().contains(display) || !previousIOErrorHandler)
        return 0;
    return previousIOErrorHandler(display);
}

// Opens a connection with XInput 2, or says why there is none. A server busy with
// other clients may turn a connection away for a moment.
Display* openWithXInput2(const QByteArray& displayName, int& opcode, QString& reason)
{
    Display* display = nullptr;
    for (int attempt = 0; attempt < 5 && !display; ++attempt) {
        if (attempt > 0)
            QThread::msleep(20);
        display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    }
    if (!display) {
        reason = localized("ptt.key_reason_no_x_server");
        return nullptr;
    }
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success) {
        XCloseDisplay(display);
        reason = localized("ptt.key_reason_no_xinput2");
        return nullptr;
    }
    return display;
}

} // namespace

XInput2KeySource::XInput2KeySource(QByteArray keyName, QByteArray displayName, QObject* parent)
    : PushToTalkKeySource(parent)
    , m_keyName(std::move(keyName))
    , m_displayName(std::move(displayName))
    , m_isWaylandSession(isWaylandSession())
{
    if (m_isWaylandSession)
        m_unusableReason = localized("ptt.key_reason_wayland");
    else
        connectToServer();
}

XInput2KeySource::~XInput2KeySource()
{
    close();
}

QCoro::Task<bool> XInput2KeySource::requestAccess()
{
    co_return hasAccess();
}

void XInput2KeySource::connectToServer()
{
    m_display = openWithXInput2(m_displayName, m_extensionOpcode, m_unusableReason);
    if (!m_display)
        return;
    m_unusableReason.clear();
    if (watchedDisplays().isEmpty()) {
        XIOErrorHandler previous = XSetIOErrorHandler(&handleIOError);
        if (previous != &handleIOError)
            previousIOErrorHandler = previous;
    }
    watchedDisplays().insert(m_display);
    // Without this, losing the server would end the whole process.
    XSetIOErrorExitHandler(m_display, &XInput2KeySource::connectionLost, this);
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display), QSocketNotifier::Read, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &XInput2KeySource::readEvents);
}

void XInput2KeySource::start()
{
    if (state() == State::listening)
        return;
    if (!m_display && !m_isWaylandSession)
        connectToServer();
    if (!m_display) {
        setState(State::unavailable, m_unusableReason);
        return;
    }
    const KeySym key = XStringToKeysym(m_keyName.constData());
    m_keycode = key == NoSymbol ? 0 : XKeysymToKeycode(m_display, key);
    if (m_keycode == 0) {
        setState(State::unavailable, localized("ptt.key_reason_key_missing").arg(QString::fromLatin1(m_keyName)));
        return;
    }
    watchKeys(true);
    setState(State::listening);
}

void XInput2KeySource::stop()
{
    m_isKeyDown = false;
    setState(State::stopped);
    watchKeys(m_isRecordingKey);
}

bool XInput2KeySource::startRecordingKey()
{
    if (!m_display && !m_isWaylandSession)
        connectToServer();
    if (!m_display)
        return false;
    m_isRecordingKey = true;
    watchKeys(true);
    return true;
}

void XInput2KeySource::stopRecordingKey()
{
    m_isRecordingKey = false;
    watchKeys(state() == State::listening);
}

void XInput2KeySource::watchKeys(bool watched)
{
    if (!m_display)
        return;
    selectRawKeys(watched);
    m_notifier->setEnabled(watched);
}

void XInput2KeySource::selectRawKeys(bool selected)
{
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    if (selected) {
        XISetMask(mask, XI_RawKeyPress);
        XISetMask(mask, XI_RawKeyRelease);
    }
    XIEventMask events {XIAllMasterDevices, int(sizeof(mask)), mask};
    XISelectEvents(m_display, DefaultRootWindow(m_display), &events, 1);
    XFlush(m_display);
}

void XInput2KeySource::connectionLost(_XDisplay*, void* source)
{
    static_cast<XInput2KeySource*>(source)->m_isConnectionLost = true;
}

void XInput2KeySource::readEvents()
{
    while (!m_isConnectionLost && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != m_extensionOpcode
            || !XGetEventData(m_display, cookie))
            continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        if (m_isRecordingKey && cookie->evtype == XI_RawKeyPress)
            record(unsigned(raw->detail));
        else if (state() == State::listening)
            report(unsigned(raw->detail), cookie->evtype == XI_RawKeyPress, monotonicFromServerTime(raw->time));
        XFreeEventData(m_display, cookie);
    }
    if (m_isConnectionLost) {
        close();
        m_unusableReason = localized("ptt.key_reason_x_server_lost");
        setState(State::lost, m_unusableReason);
    }
}

// Only the configured key is the key (a synthetic Right Ctrl comes with a Left Ctrl,
// pressed just before it); another key going down while it is held makes a shortcut.
void XInput2KeySource::report(unsigned keycode, bool isPress, qint64 timestamp)
{
    if (keycode == m_keycode) {
        m_isKeyDown = isPress;
        emit keyChanged(isPress, timestamp);
    } else if (isPress && m_isKeyDown) {
        emit otherKeyPressed();
    }
}

void XInput2KeySource::record(unsigned keycode)
{
    // Named by the key's first level, as the keyboard map has it: the key, not a
    // character it types with Shift.
    const KeySym key = XkbKeycodeToKeysym(m_display, KeyCode(keycode), 0, 0);
    const char* name = key == NoSymbol ? nullptr : XKeysymToString(key);
    if (!name)
        return;
    stopRecordingKey();
    emit keyRecorded(QByteArray(name));
}

void XInput2KeySource::close()
{
    delete m_notifier;
    m_notifier = nullptr;
    if (!m_display)
        return;
    watchedDisplays().remove(m_display);
    XCloseDisplay(m_display);
    m_display = nullptr;
    m_isConnectionLost = false;
}

} // namespace quillvane
