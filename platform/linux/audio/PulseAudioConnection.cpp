#include "platform/linux/audio/PulseAudioConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>

namespace quillvane {

QString PulseAudioError::text() const
{
    return QString::fromUtf8(pa_strerror(m_code));
}

bool PulseAudioError::isAccessDenied() const
{
    return m_code == PA_ERR_ACCESS;
}

bool PulseAudioError::isNoEntity() const
{
    return m_code == PA_ERR_NOENTITY;
}

PulseAudioConnection::PulseAudioConnection(QString applicationName, QByteArray server)
    : m_applicationName(applicationName.toUtf8())
    , m_server(std::move(server))
    , m_mainloop(pa_threaded_mainloop_new())
{
    // Without its thread the connection cannot do anything: a failure here is a
    // broken installation, not a state to report.
    if (!m_mainloop || pa_threaded_mainloop_start(m_mainloop) < 0)
        qFatal("The audio server's client library cannot start its event thread.");
}

PulseAudioConnection::~PulseAudioConnection()
{
    pa_threaded_mainloop_lock(m_mainloop);
    dropContext();
    pa_threaded_mainloop_unlock(m_mainloop);
    pa_threaded_mainloop_stop(m_mainloop);
    pa_threaded_mainloop_free(m_mainloop);
}

Result<void, PulseAudioError> PulseAudioConnection::connect(std::chrono::milliseconds timeout)
{
    Lock lock(*this);
    const pa_context_state_t current = m_context ? pa_context_get_state(m_context) : PA_CONTEXT_UNCONNECTED;
    if (current == PA_CONTEXT_READY)
        return {};
    if (!PA_CONTEXT_IS_GOOD(current) || current == PA_CONTEXT_UNCONNECTED) {
        dropContext();
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), m_applicationName.constData());
        if (!m_context)
            return PulseAudioError(PA_ERR_INTERNAL);
        pa_context_set_state_callback(m_context, &PulseAudioConnection::contextStateChanged, this);
        // Starting a server of our own would hide that the user's is not running.
        if (pa_context_connect(m_context, m_server.isEmpty() ? nullptr : m_server.constData(),
                               PA_CONTEXT_NOAUTOSPAWN, nullptr)
            < 0)
            return PulseAudioError(pa_context_errno(m_context));
    }
    const bool settled = waitUntil(
        [this] {
            const pa_context_state_t state = pa_context_get_state(m_context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        timeout);
    if (!settled)
        return PulseAudioError(PA_ERR_TIMEOUT);
    if (pa_context_get_state(m_context) != PA_CONTEXT_READY)
        return PulseAudioError(pa_context_errno(m_context));
    return {};
}

PulseAudioConnection::State PulseAudioConnection::state() const
{
    Lock lock(*this);
    if (!m_context)
        return State::idle;
    switch (pa_context_get_state(m_context)) {
    case PA_CONTEXT_UNCONNECTED:
        return State::idle;
    case PA_CONTEXT_CONNECTING:
    case PA_CONTEXT_AUTHORIZING:
    case PA_CONTEXT_SETTING_NAME:
        return State::connecting;
    case PA_CONTEXT_READY:
        return State::ready;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        return State::failed;
    }
    return State::failed;
}

std::optional<PulseAudioError> PulseAudioConnection::failure() const
{
    Lock lock(*this);
    if (!m_context || PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
        return std::nullopt;
    return PulseAudioError(pa_context_errno(m_context));
}

void PulseAudioConnection::contextStateChanged(pa_context* context, void* connection)
{
    auto* self = static_cast<PulseAudioConnection*>(connection);
    self->wake();
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        pa_context_set_subscribe_callback(
            context,
            [](pa_context* changed, pa_subscription_event_type_t event, uint32_t index, void* connection) {
                serverChanged(changed, int(event), index, connection);
            },
            self);
        const auto events = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        if (pa_operation* subscribing = pa_context_subscribe(context, events, nullptr, nullptr))
            pa_operation_unref(subscribing);
    }
    if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
        self->notifyChange();
}

void PulseAudioConnection::serverChanged(pa_context*, int event, uint32_t, void* connection)
{
    // A source's volume or state changing says nothing about which sources there are.
    const int facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER || type != PA_SUBSCRIPTION_EVENT_CHANGE)
        static_cast<PulseAudioConnection*>(connection)->notifyChange();
}

void PulseAudioConnection::notifyChange() const
{
    if (m_changeListener)
        m_changeListener();
}

void PulseAudioConnection::dropContext()
{
    if (!m_context)
        return;
    pa_context_set_state_callback(m_context, nullptr, nullptr);
    pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
}

PulseAudioConnection::Lock::Lock(const PulseAudioConnection& connection)
    : m_mainloop(connection.m_mainloop)
{
    pa_threaded_mainloop_lock(m_mainloop);
}

PulseAudioConnection::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

bool PulseAudioConnection::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) const
{
    if (done())
        return true;
    if (!m_context)
        return false;
    struct Deadline {
        const PulseAudioConnection* connection;
        bool passed = false;
    } deadline {this};
    const auto fire = [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
        auto* waiting = static_cast<Deadline*>(data);
        waiting->passed = true;
        waiting->connection->wake();
    };
    const pa_usec_t at = pa_rtclock_now() + pa_usec_t(std::chrono::microseconds(timeout).count());
    pa_time_event* event = pa_context_rttime_new(m_context, at, fire, &deadline);
    while (!done() && !deadline.passed)
        pa_threaded_mainloop_wait(m_mainloop);
    pa_threaded_mainloop_get_api(m_mainloop)->time_free(event);
    return done();
}

pa_mainloop_api* PulseAudioConnection::api() const
{
    return pa_threaded_mainloop_get_api(m_mainloop);
}

void PulseAudioConnection::wake() const
{
    pa_threaded_mainloop_signal(m_mainloop, 0);
}

bool PulseAudioConnection::finish(pa_operation* operation, std::chrono::milliseconds timeout) const
{
    if (!operation)
        return false;
    const bool ended = waitUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
                                 timeout);
    if (!ended)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return ended;
}

} // namespace quillvane
