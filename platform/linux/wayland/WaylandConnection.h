#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

struct wl_display;
struct wl_interface;
struct wl_registry;
struct wl_seat;
class QSocketNotifier;

namespace quillvane {

// A connection of our own to the Wayland compositor, apart from Qt's, so that a
// protocol object lives exactly as long as the work that needs it. Its events are
// dispatched on the Qt event loop, and every wait has a deadline: a compositor that
// stops answering costs a timeout, never a blocked main thread.
class WaylandConnection final : public QObject {
    Q_OBJECT

public:
    // display: a socket name or an absolute path; empty for the session's
    // ($WAYLAND_DISPLAY). Null when no compositor answered in time.
    static QCoro::Task<std::unique_ptr<WaylandConnection>> open(QString display, std::chrono::milliseconds timeout);
    // The same for callers that cannot wait on the event loop: it blocks for at most
    // timeout (a local compositor answers in well under a millisecond).
    static std::unique_ptr<WaylandConnection> openNow(const QString& display, std::chrono::milliseconds timeout);
    ~WaylandConnection() override;

    // A new object for the compositor's global of that interface, at `version` or the
    // compositor's own if lower; null when the compositor offers none.
    [[nodiscard]] void* bind(const wl_interface* interface, uint32_t version);
    // The first seat, bound when the connection opened; null when there is none.
    wl_seat* seat() const { return m_seat; }
    wl_display* display() const { return m_display; }

    // Sends the queued requests and waits until the compositor has handled them and
    // the events they caused are dispatched. False on timeout or a broken connection.
    QCoro::Task<bool> roundtrip(std::chrono::milliseconds timeout);
    // The same, blocking for at most timeout.
    bool roundtripNow(std::chrono::milliseconds timeout);
    // Dispatches events as they come until condition() holds. False on timeout or a
    // broken connection.
    QCoro::Task<bool> waitUntil(std::function<bool()> condition, std::chrono::milliseconds timeout);
    // The compositor ended the connection or answered a request with a protocol error.
    bool isBroken() const;

Q_SIGNALS:
    void dispatched();

private:
    struct Global {
        uint32_t name = 0;
        QByteArray interface;
        uint32_t version = 0;
    };

    explicit WaylandConnection(wl_display* display);
    static wl_display* connectTo(const QString& display);
    void bindSeat();
    void readEvents();
    bool flush();

    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, uint32_t name);

    wl_display* m_display;
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    QList<Global> m_globals;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace quillvane
