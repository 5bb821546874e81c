#include "platform/linux/audio/PulseAudioLongFormRecording.h"

#include "platform/linux/audio/PulseAudioDevices.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <pulse/stream.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>

namespace quillvane {

// Everything but the device and the stream is touched on the loop thread only, or with
// the loop's lock held.
// The sources' common start since the last start: the devices may begin a second
// apart, and their timelines can only be mixed from where all of them have audio.
struct PulseAudioLongFormRecording::Epoch {
    std::vector<Source*> sources;
    std::optional<double> start; // set once every source has its anchor
    // While a stop waits for a lagging source: when it gives up waiting.
    pa_time_event* stopDeadline = nullptr;
};

struct PulseAudioLongFormRecording::Source {
    RecordSource which = RecordSource::microphone;
    QByteArray device;
    pa_stream* stream = nullptr;
    RecordStreamReceiver* receiver = nullptr;
    std::shared_ptr<bool> hasFailed; // one failure per recording, shared by its sources
    std::shared_ptr<Epoch> epoch;
    // Audio held back until every source flows, and the time of its first sample.
    std::vector<float> heldBack;
    double heldBackStart = 0;
    // Audio gathered into a 100 ms fragment, whatever sizes the server hands in, and
    // the time of its first sample.
    std::vector<float> outgoing;
    double outgoingStart = 0;
    // While stopping: the common instant this source records up to, and the answer
    // once it is corked there.
    std::optional<double> stopAt;
    std::shared_ptr<PulseAudioReply<bool>> stopped;
    std::shared_ptr<PulseAudioReply<bool>> ready;
    bool isReady = false;
    bool isDelivering = false;
    std::optional<double> anchorSeconds;
    qint64 framesRead = 0;
};

namespace {

constexpr pa_sample_spec recognitionSpec{PA_SAMPLE_FLOAT32NE, 16000, 1};

double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr auto serverTimeout = std::chrono::seconds(10);
// How long a stop waits for a source whose device lags to reach the stop's instant.
constexpr pa_usec_t stopWait = 2 * PA_USEC_PER_SEC;

RecordStreamError errorOf(RecordStreamFailure failure, const PulseAudioError& error)
{
    return {failure, error.text()};
}

// Access refused by the server reads as a refusal wherever it shows.
RecordStreamFailure failureOf(const PulseAudioError& error, RecordStreamFailure otherwise)
{
    return error.isAccessDenied() ? RecordStreamFailure::refused : otherwise;
}

PulseAudioError contextError(pa_context* context)
{
    const int code = context ? pa_context_errno(context) : PA_ERR_INTERNAL;
    return PulseAudioError(code == PA_OK ? PA_ERR_CONNECTIONTERMINATED : code);
}

void failOnce(PulseAudioLongFormRecording::Source& source, const RecordStreamError& error)
{
    if (std::exchange(*source.hasFailed, true))
        return;
    source.receiver->recordingFailed(error);
}

// The moment the source's first fragment was captured: now less what the server says
// lies between capture and us.
double anchorOf(pa_stream* stream)
{
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) != 0)
        return monotonicSeconds();
    const double seconds = double(latency) / 1e6;
    return monotonicSeconds() - (negative ? -seconds : seconds);
}

constexpr std::size_t outgoingSampleCount = PulseAudioLongFormRecording::fragmentBytes / sizeof(float);

void sendOutgoing(PulseAudioLongFormRecording::Source& source)
{
    if (!source.outgoing.empty())
        source.receiver->audioReceived(source.which, source.outgoing, source.outgoingStart);
    source.outgoing.clear();
}

void send(PulseAudioLongFormRecording::Source& source, std::span<const float> samples, double start)
{
    while (!samples.empty()) {
        if (source.outgoing.empty())
            source.outgoingStart = start;
        const std::size_t take = std::min(outgoingSampleCount - source.outgoing.size(), samples.size());
        source.outgoing.insert(source.outgoing.end(), samples.begin(), samples.begin() + std::ptrdiff_t(take));
        samples = samples.subspan(take);
        start += double(take) / recognitionSpec.rate;
        if (source.outgoing.size() == outgoingSampleCount)
            sendOutgoing(source);
    }
}

struct CorkReply {
    std::shared_ptr<PulseAudioReply<bool>> reply;
};

void corked(pa_stream*, int success, void* userdata);
void corkEnded(pa_operation* operation, void* userdata);

// The cork's reply comes from corked, or as a failure when the stream's end cancels it.
bool requestCork(pa_stream* stream, int cork, CorkReply* request)
{
    pa_operation* operation = pa_stream_cork(stream, cork, &corked, request);
    if (!operation)
        return false;
    pa_operation_set_state_callback(operation, &corkEnded, request);
    pa_operation_unref(operation);
    return true;
}

// Stops a source at the stop's instant: nothing it records later is delivered.
void corkAtStop(PulseAudioLongFormRecording::Source& source)
{
    if (!source.stopAt || !source.stream)
        return;
    source.stopAt.reset();
    source.isDelivering = false;
    sendOutgoing(source);
    auto* request = new CorkReply{source.stopped};
    if (requestCork(source.stream, 1, request))
        return;
    delete request;
    source.stopped->resolve(false);
}

// A source that stopped delivering is stopped where it is.
void stopDeadlinePassed(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata)
{
    auto* epoch = static_cast<PulseAudioLongFormRecording::Epoch*>(userdata);
    api->time_free(event);
    epoch->stopDeadline = nullptr;
    for (auto* source : epoch->sources)
        corkAtStop(*source);
}

// A stop's deadline ends with the stop: at the next start, or when the recording
// closes, which may come long before it would fire.
void cancelStopDeadline(PulseAudioLongFormRecording::Epoch& epoch, pa_mainloop_api* api)
{
    if (epoch.stopDeadline)
        api->time_free(epoch.stopDeadline);
    epoch.stopDeadline = nullptr;
}

constexpr qsizetype heldBackLimit = 2 * 16000;

// Hands the samples from the epoch's start on to the receiver.
void deliverFromEpochStart(PulseAudioLongFormRecording::Source& source, std::span<const float> samples, double start)
{
    const double epochStart = *source.epoch->start;
    const auto skip = std::clamp<qint64>(std::llround((epochStart - start) * recognitionSpec.rate), 0,
                                         qint64(samples.size()));
    if (skip < qint64(samples.size()))
        send(source, samples.subspan(std::size_t(skip)), start + double(skip) / recognitionSpec.rate);
}

void holdBack(PulseAudioLongFormRecording::Source& source, std::span<const float> samples, double start)
{
    if (source.heldBack.empty())
        source.heldBackStart = start;
    source.heldBack.insert(source.heldBack.end(), samples.begin(), samples.end());
    const qsizetype excess = qsizetype(source.heldBack.size()) - heldBackLimit;
    if (excess > 0) {
        source.heldBack.erase(source.heldBack.begin(), source.heldBack.begin() + excess);
        source.heldBackStart += double(excess) / recognitionSpec.rate;
    }
}

// Once every source has its anchor, the epoch starts at the latest of them, and what
// the others held back from there on goes out first.
void startEpochWhenAllFlow(PulseAudioLongFormRecording::Epoch& epoch)
{
    double start = 0;
    for (const auto* source : epoch.sources) {
        if (!source->anchorSeconds)
            return;
        start = std::max(start, *source->anchorSeconds);
    }
    epoch.start = start;
    for (auto* source : epoch.sources) {
        const std::vector<float> heldBack = std::exchange(source->heldBack, {});
        if (!heldBack.empty())
            deliverFromEpochStart(*source, heldBack, source->heldBackStart);
    }
}

void deliverFragment(PulseAudioLongFormRecording::Source& source, std::span<const float> samples)
{
    if (!source.anchorSeconds)
        source.anchorSeconds = anchorOf(source.stream);
    const double start = *source.anchorSeconds + double(source.framesRead) / recognitionSpec.rate;
    source.framesRead += qint64(samples.size());
    if (source.stopAt) {
        const auto kept = std::clamp<qint64>(std::llround((*source.stopAt - start) * recognitionSpec.rate), 0,
                                             qint64(samples.size()));
        const bool isDone = kept < qint64(samples.size()) || start + double(kept) / recognitionSpec.rate >= *source.stopAt;
        samples = samples.first(std::size_t(kept));
        if (source.epoch->start && !samples.empty())
            deliverFromEpochStart(source, samples, start);
        if (isDone)
            corkAtStop(source);
        return;
    }
    if (source.epoch->start) {
        deliverFromEpochStart(source, samples, start);
        return;
    }
    holdBack(source, samples, start);
    startEpochWhenAllFlow(*source.epoch);
}

void deliverReadable(PulseAudioLongFormRecording::Source& source)
{
    while (pa_stream_readable_size(source.stream) > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(source.stream, &data, &bytes) < 0) {
            failOnce(source, errorOf(RecordStreamFailure::failed, contextError(pa_stream_get_context(source.stream))));
            return;
        }
        if (bytes == 0)
            return;
        // A hole (no data) or audio after a stop is dropped.
        if (data && source.isDelivering && !*source.hasFailed)
            deliverFragment(source, std::span<const float>(static_cast<const float*>(data), bytes / sizeof(float)));
        pa_stream_drop(source.stream);
    }
}

void readable(pa_stream*, size_t, void* userdata)
{
    deliverReadable(*static_cast<PulseAudioLongFormRecording::Source*>(userdata));
}

void stateChanged(pa_stream* stream, void* userdata)
{
    auto& source = *static_cast<PulseAudioLongFormRecording::Source*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_READY) {
        source.isReady = true;
        source.ready->resolve(true);
    } else if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        if (!source.isReady) {
            source.ready->resolve(false);
            return;
        }
        // A device that goes away kills the streams recording from it; a server that goes
        // away takes the whole connection.
        pa_context* context = pa_stream_get_context(stream);
        const bool serverGone = !PA_CONTEXT_IS_GOOD(pa_context_get_state(context));
        failOnce(source, errorOf(serverGone ? RecordStreamFailure::failed : RecordStreamFailure::interrupted,
                                 contextError(context)));
    }
}

void moved(pa_stream*, void* userdata)
{
    auto& source = *static_cast<PulseAudioLongFormRecording::Source*>(userdata);
    failOnce(source, {RecordStreamFailure::interrupted, QStringLiteral("The recording device was changed.")});
}

void suspended(pa_stream* stream, void* userdata)
{
    auto& source = *static_cast<PulseAudioLongFormRecording::Source*>(userdata);
    // A paused recording's device may sleep; only a suspension while recording interrupts it.
    if (source.isDelivering && pa_stream_is_suspended(stream) == 1)
        failOnce(source, {RecordStreamFailure::interrupted, QStringLiteral("The recording device was suspended.")});
}


void corked(pa_stream*, int success, void* userdata)
{
    std::unique_ptr<CorkReply> cork(static_cast<CorkReply*>(userdata));
    cork->reply->resolve(success != 0);
}

// A stream that fails cancels its pending corks without calling them back.
void corkEnded(pa_operation* operation, void* userdata)
{
    if (pa_operation_get_state(operation) != PA_OPERATION_CANCELLED)
        return;
    std::unique_ptr<CorkReply> cork(static_cast<CorkReply*>(userdata));
    cork->reply->resolve(false);
}

} // namespace

PulseAudioLongFormRecording::PulseAudioLongFormRecording(std::shared_ptr<PulseAudioConnection> server,
                                                         std::function<QByteArray()> preferredMicrophone)
    : m_server(std::move(server))
    , m_preferredMicrophone(std::move(preferredMicrophone))
{
}

PulseAudioLongFormRecording::~PulseAudioLongFormRecording()
{
    disconnect();
}

QCoro::Task<Result<void, RecordStreamError>> PulseAudioLongFormRecording::open(std::vector<RecordSource> sources,
                                                                           RecordStreamReceiver& receiver)
{
    m_receiver = &receiver;
    m_connection = m_server;
    // Connecting waits for the server: off this thread, which is the main one.
    QFuture<Result<void, PulseAudioError>> connecting =
        QtConcurrent::run([connection = m_connection] { return connection->connect(serverTimeout); });
    co_await connecting;
    const Result<void, PulseAudioError> connected = connecting.result();
    if (!connected)
        co_return errorOf(failureOf(connected.error(), RecordStreamFailure::serverUnavailable), connected.error());

    auto resolving = resolveDevices(std::move(sources));
    const Result<void, RecordStreamError> resolved = co_await resolving;
    if (!resolved)
        co_return resolved;
    auto connectingStreams = connectStreams();
    co_return co_await connectingStreams;
}

QCoro::Task<Result<void, RecordStreamError>> PulseAudioLongFormRecording::resolveDevices(std::vector<RecordSource> sources)
{
    auto asking = PulseAudioDevices::defaults(*m_connection,
                                              m_preferredMicrophone ? m_preferredMicrophone() : QByteArray());
    const std::optional<PulseAudioDefaults> defaults = co_await asking;
    // The process's connection can still count as ready a moment after its server died.
    if (!defaults)
        co_return errorOf(RecordStreamFailure::serverUnavailable, PulseAudioError(PA_ERR_CONNECTIONTERMINATED));
    auto hasFailed = std::make_shared<bool>(false);
    auto epoch = std::make_shared<Epoch>();
    for (RecordSource which : sources) {
        auto source = std::make_unique<Source>();
        source->which = which;
        source->receiver = m_receiver;
        source->hasFailed = hasFailed;
        source->epoch = epoch;
        epoch->sources.push_back(source.get());
        if (which == RecordSource::microphone) {
            // With no microphone left the server falls back to a monitor, which is not one.
            if (!defaults->microphone)
                co_return RecordStreamError{RecordStreamFailure::noMicrophone, QStringLiteral("No microphone.")};
            source->device = *defaults->microphone;
        } else {
            if (!defaults->outputMonitor)
                co_return RecordStreamError{RecordStreamFailure::noOutput, QStringLiteral("No sound output.")};
            source->device = *defaults->outputMonitor;
        }
        m_sources.push_back(std::move(source));
    }
    co_return {};
}

QCoro::Task<Result<void, RecordStreamError>> PulseAudioLongFormRecording::connectStreams()
{
    std::vector<QFuture<bool>> readiness;
    {
        const PulseAudioConnection::Lock lock(*m_connection);
        for (const auto& source : m_sources) {
            source->stream = pa_stream_new(m_connection->context(), "Long-form recording", &recognitionSpec, nullptr);
            if (!source->stream)
                co_return errorOf(RecordStreamFailure::failed, contextError(m_connection->context()));
            source->ready = std::make_shared<PulseAudioReply<bool>>();
            readiness.push_back(source->ready->promise.future());
            pa_stream_set_state_callback(source->stream, &stateChanged, source.get());
            pa_stream_set_read_callback(source->stream, &readable, source.get());
            pa_stream_set_moved_callback(source->stream, &moved, source.get());
            pa_stream_set_suspended_callback(source->stream, &suspended, source.get());
            pa_buffer_attr attributes{};
            attributes.maxlength = std::uint32_t(-1);
            attributes.fragsize = fragmentBytes;
            const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY
                                                 | PA_STREAM_DONT_MOVE | PA_STREAM_AUTO_TIMING_UPDATE);
            if (pa_stream_connect_record(source->stream, source->device.constData(), &attributes, flags) < 0) {
                const PulseAudioError error = contextError(m_connection->context());
                co_return errorOf(failureOf(error, RecordStreamFailure::failed), error);
            }
        }
    }
    for (QFuture<bool>& ready : readiness) {
        co_await ready;
        if (!ready.result()) {
            const PulseAudioConnection::Lock lock(*m_connection);
            const PulseAudioError error = contextError(m_connection->context());
            co_return errorOf(failureOf(error, RecordStreamFailure::failed), error);
        }
    }
    co_return {};
}

QCoro::Task<Result<void, RecordStreamError>> PulseAudioLongFormRecording::start()
{
    auto uncorking = uncork();
    co_return co_await uncorking;
}

QCoro::Task<Result<void, RecordStreamError>> PulseAudioLongFormRecording::stop()
{
    if (!m_connection)
        co_return RecordStreamError{RecordStreamFailure::failed, QStringLiteral("Not connected.")};
    std::vector<QFuture<bool>> replies;
    {
        const PulseAudioConnection::Lock lock(*m_connection);
        // The sources stop at one instant of capture time: a source whose device buffers
        // more is still delivering it, and its timeline must end where the others' do.
        const double stopAt = monotonicSeconds();
        bool isWaiting = false;
        for (const auto& source : m_sources) {
            if (!source->stream)
                continue;
            source->stopped = std::make_shared<PulseAudioReply<bool>>();
            replies.push_back(source->stopped->promise.future());
            source->stopAt = stopAt;
            const bool hasReached = !source->anchorSeconds
                || *source->anchorSeconds + double(source->framesRead) / recognitionSpec.rate >= stopAt;
            if (hasReached)
                corkAtStop(*source);
            isWaiting = isWaiting || !hasReached;
        }
        if (isWaiting) {
            Epoch& epoch = *m_sources.front()->epoch;
            cancelStopDeadline(epoch, m_connection->api());
            epoch.stopDeadline = pa_context_rttime_new(m_connection->context(), pa_rtclock_now() + stopWait,
                                                       &stopDeadlinePassed, &epoch);
        }
    }
    bool succeeded = true;
    for (QFuture<bool>& reply : replies) {
        co_await reply;
        succeeded = succeeded && reply.result();
    }
    if (succeeded)
        co_return {};
    const PulseAudioConnection::Lock lock(*m_connection);
    co_return errorOf(RecordStreamFailure::failed, contextError(m_connection->context()));
}

QCoro::Task<Result<void, RecordStreamError>> PulseAudioLongFormRecording::uncork()
{
    if (!m_connection)
        co_return RecordStreamError{RecordStreamFailure::failed, QStringLiteral("Not connected.")};
    std::vector<QFuture<bool>> replies;
    {
        const PulseAudioConnection::Lock lock(*m_connection);
        if (!m_sources.empty())
            cancelStopDeadline(*m_sources.front()->epoch, m_connection->api());
        for (const auto& source : m_sources) {
            if (!source->stream)
                continue;
            // Each start is a new timeline: anchored again by its first fragment.
            source->anchorSeconds.reset();
            source->framesRead = 0;
            source->isDelivering = true;
            source->heldBack.clear();
            source->outgoing.clear();
            source->stopAt.reset();
            source->epoch->start.reset();
            auto reply = std::make_shared<PulseAudioReply<bool>>();
            replies.push_back(reply->promise.future());
            auto* request = new CorkReply{reply};
            if (!requestCork(source->stream, 0, request)) {
                delete request;
                reply->resolve(false);
            }
        }
    }
    bool succeeded = true;
    for (QFuture<bool>& reply : replies) {
        co_await reply;
        succeeded = succeeded && reply.result();
    }
    if (succeeded)
        co_return {};
    const PulseAudioConnection::Lock lock(*m_connection);
    co_return errorOf(RecordStreamFailure::failed, contextError(m_connection->context()));
}

QCoro::Task<> PulseAudioLongFormRecording::close()
{
    disconnect();
    co_return;
}

void PulseAudioLongFormRecording::disconnect()
{
    if (!m_connection)
        return;
    {
        const PulseAudioConnection::Lock lock(*m_connection);
        for (const auto& source : m_sources) {
            if (!source->stream)
                continue;
            pa_stream_set_state_callback(source->stream, nullptr, nullptr);
            pa_stream_set_read_callback(source->stream, nullptr, nullptr);
            pa_stream_set_moved_callback(source->stream, nullptr, nullptr);
            pa_stream_set_suspended_callback(source->stream, nullptr, nullptr);
            pa_stream_disconnect(source->stream);
            pa_stream_unref(source->stream);
            source->stream = nullptr;
            source->ready->resolve(false);
        }
        // Under the lock, so the deadline is not firing: it cannot reach the sources after it.
        if (!m_sources.empty())
            cancelStopDeadline(*m_sources.front()->epoch, m_connection->api());
    }
    m_connection.reset();
    m_sources.clear();
}

} // namespace quillvane
