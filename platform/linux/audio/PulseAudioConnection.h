#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

struct pa_context;
struct pa_mainloop_api;
struct pa_operation;
struct pa_threaded_mainloop;

namespace quillvane {

// An error code of the audio server's client library, with the library's own text.
class PulseAudioError {
public:
    explicit PulseAudioError(int code)
        : m_code(code)
    {
    }

    int code() const { return m_code; }
    QString text() const;
    // The server refuses this client.
    bool isAccessDenied() const;
    // What the client asked for does not exist, such as a source to record from.
    bool isNoEntity() const;

    bool operator==(const PulseAudioError&) const = default;

private:
    int m_code;
};

// One connection to the PulseAudio server (or PipeWire's PulseAudio service), with its
// own event thread. Every stream of the application is made on it. Its methods are
// called from any thread but the event thread (callbacks included); stream callbacks
// run on the event thread with the connection's lock held.
class PulseAudioConnection {
public:
    enum class State { idle, connecting, ready, failed };

    // server: empty for the user's server; otherwise a server string such as
    // "unix:/path/native".
    explicit PulseAudioConnection(QString applicationName, QByteArray server = {});
    ~PulseAudioConnection();
    PulseAudioConnection(const PulseAudioConnection&) = delete;
    PulseAudioConnection& operator=(const PulseAudioConnection&) = delete;

    // Connects unless connected, waiting at most timeout; a connection that failed or
    // ended is made again.
    [[nodiscard]] Result<void, PulseAudioError> connect(std::chrono::milliseconds timeout);
    State state() const;
    // Why the last connection failed or ended.
    std::optional<PulseAudioError> failure() const;

    // Holds the connection's lock: the streams and the context are used under it.
    class Lock {
    public:
        explicit Lock(const PulseAudioConnection& connection);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // Under the lock: the context of the current connection, null before connect.
    pa_context* context() const { return m_context; }
    // Under the lock: the event loop's interface, for timers freed before they fire.
    pa_mainloop_api* api() const;
    // Under the lock, held once: waits until done() holds, giving the lock up meanwhile; false
    // when timeout passed first. Callbacks wake the waiter with wake().
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const;
    // From a callback on the event thread: lets waitUntil look again.
    void wake() const;
    // Under the lock: waits for an operation to end and releases it; false on timeout.
    bool finish(pa_operation* operation, std::chrono::milliseconds timeout) const;

    // Under the lock: called on the event thread, with the lock held, whenever the
    // server's sources or defaults may have changed: a connection made or lost, a
    // source added or removed, another default. It must not block.
    void setChangeListener(std::function<void()> listener) { m_changeListener = std::move(listener); }

private:
    static void contextStateChanged(pa_context* context, void* connection);
    static void serverChanged(pa_context* context, int event, uint32_t index, void* connection);
    void notifyChange() const;
    void dropContext();

    QByteArray m_applicationName;
    QByteArray m_server;
    pa_threaded_mainloop* m_mainloop;
    pa_context* m_context = nullptr;
    std::function<void()> m_changeListener;
};

} // namespace quillvane
