#include "platform/linux/audio/PulseAudioRecordStream.h"

#include "core/MonotonicClock.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>

namespace quillvane {

PulseAudioRecordStream::PulseAudioRecordStream(PulseAudioConnection& connection, Options options, Callbacks callbacks)
    : m_connection(connection)
    , m_options(std::move(options))
    , m_callbacks(std::move(callbacks))
{
}

PulseAudioRecordStream::~PulseAudioRecordStream()
{
    PulseAudioConnection::Lock lock(m_connection);
    close();
}

Result<void, PulseAudioError> PulseAudioRecordStream::open(std::chrono::milliseconds timeout)
{
    close();
    pa_context* context = m_connection.context();
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY)
        return PulseAudioError(PA_ERR_BADSTATE);
    const pa_sample_spec format {PA_SAMPLE_FLOAT32NE, uint32_t(sampleRate), 1};
    m_stream = pa_stream_new(context, m_options.name.constData(), &format, nullptr);
    if (!m_stream)
        return PulseAudioError(pa_context_errno(context));
    pa_stream_set_state_callback(m_stream, &PulseAudioRecordStream::stateChanged, this);
    pa_stream_set_read_callback(m_stream, &PulseAudioRecordStream::readable, this);

    // The server's own default delivers in blocks of up to two seconds; the fragment
    // is what keeps delivery close behind capture.
    pa_buffer_attr attributes;
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = attributes.prebuf = attributes.minreq = uint32_t(-1);
    attributes.fragsize = uint32_t(pa_usec_to_bytes(pa_usec_t(std::chrono::microseconds(m_options.fragment).count()),
                                                    &format));
    auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | (m_options.startCorked ? PA_STREAM_START_CORKED : 0)
                                   | (m_options.staysOnDevice ? PA_STREAM_DONT_MOVE : 0));
    const char* device = m_options.device.isEmpty() ? nullptr : m_options.device.constData();
    if (pa_stream_connect_record(m_stream, device, &attributes, flags) < 0) {
        const PulseAudioError error(pa_context_errno(context));
        close();
        return error;
    }
    const bool settled = m_connection.waitUntil(
        [this] { return pa_stream_get_state(m_stream) != PA_STREAM_CREATING; }, timeout);
    if (settled && pa_stream_get_state(m_stream) == PA_STREAM_READY) {
        m_wasOpen = true;
        return {};
    }
    const PulseAudioError error(settled ? pa_context_errno(context) : PA_ERR_TIMEOUT);
    close();
    return error;
}

bool PulseAudioRecordStream::isOpen() const
{
    return m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY;
}

void PulseAudioRecordStream::setCorked(bool corked)
{
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
        if (pa_operation* operation = pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(operation);
}

void PulseAudioRecordStream::flush()
{
    if (m_stream && pa_stream_get_state(m_stream) == PA_STREAM_READY)
        if (pa_operation* operation = pa_stream_flush(m_stream, nullptr, nullptr))
            pa_operation_unref(operation);
}

QByteArray PulseAudioRecordStream::deviceName() const
{
    const char* name = m_stream ? pa_stream_get_device_name(m_stream) : nullptr;
    return name ? QByteArray(name) : QByteArray();
}

std::optional<quint32> PulseAudioRecordStream::serverIndex() const
{
    if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return std::nullopt;
    return pa_stream_get_index(m_stream);
}

void PulseAudioRecordStream::stateChanged(pa_stream* stream, void* self)
{
    auto* owner = static_cast<PulseAudioRecordStream*>(self);
    owner->m_connection.wake();
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (owner->m_wasOpen && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED)) {
        owner->m_wasOpen = false;
        // A stream the server killed reports no error of its own.
        const int code = pa_context_errno(pa_stream_get_context(stream));
        if (owner->m_callbacks.ended)
            owner->m_callbacks.ended(PulseAudioError(code == PA_OK ? PA_ERR_KILLED : code));
    }
}

void PulseAudioRecordStream::readable(pa_stream* stream, std::size_t, void* self)
{
    auto* owner = static_cast<PulseAudioRecordStream*>(self);
    const qint64 arrival = monotonicNanoseconds();
    while (pa_stream_readable_size(stream) > 0) {
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
            break;
        // No data with a length is a hole: the server skipped audio there.
        if (!data) {
            if (owner->m_callbacks.gap)
                owner->m_callbacks.gap();
        } else if (owner->m_callbacks.samples) {
            owner->m_callbacks.samples(std::span(static_cast<const float*>(data), bytes / sizeof(float)), arrival);
        }
        pa_stream_drop(stream);
    }
    owner->m_connection.wake();
}

void PulseAudioRecordStream::close()
{
    if (!m_stream)
        return;
    m_wasOpen = false;
    pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pa_stream_set_read_callback(m_stream, nullptr, nullptr);
    pa_stream_disconnect(m_stream);
    pa_stream_unref(m_stream);
    m_stream = nullptr;
}

} // namespace quillvane
