#include "platform/linux/audio/PulseAudioCapture.h"

#include "core/MonotonicClock.h"
#include "platform/linux/audio/PulseAudioConnection.h"
#include "platform/linux/audio/PulseAudioSources.h"

#include <pulse/def.h>

namespace quillvane {

namespace {

using namespace std::chrono_literals;

// The server answers a local client in milliseconds; these only bound a hung one.
constexpr auto kConnectTimeout = 2000ms;
constexpr auto kWarmUpTimeout = 500ms;
// Audio captured before stop is delivered about one fragment later; stop waits for it
// but no longer than this.
constexpr auto kTailTimeout = 200ms;

qint64 samplesToNanoseconds(std::size_t samples)
{
    return qint64(samples) * 1'000'000'000 / PulseAudioRecordStream::sampleRate;
}

AudioCaptureError startError(const PulseAudioError& error)
{
    if (error.isAccessDenied())
        return AudioCaptureError(AudioCaptureError::Kind::accessDenied);
    if (error.isNoEntity())
        return AudioCaptureError(AudioCaptureError::Kind::couldNotPrepareInput);
    return AudioCaptureError(AudioCaptureError::Kind::engineStartFailed, error.text());
}

} // namespace

PulseAudioCapture::PulseAudioCapture(std::shared_ptr<PulseAudioConnection> connection, FailureHandler onFailure,
                                     std::function<QByteArray()> preferredMicrophone)
    : m_connection(std::move(connection))
    , m_onFailure(std::move(onFailure))
    , m_preferredMicrophone(std::move(preferredMicrophone))
{
}

PulseAudioCapture::~PulseAudioCapture()
{
    PulseAudioConnection::Lock lock(*m_connection);
    m_isRecording = false;
    m_stream.reset();
}

void PulseAudioCapture::warmUp()
{
    if (!m_connection->connect(kWarmUpTimeout))
        return;
    PulseAudioConnection::Lock lock(*m_connection);
    (void)prepareStream(kWarmUpTimeout);
}

void PulseAudioCapture::coolDown()
{
    PulseAudioConnection::Lock lock(*m_connection);
    if (!m_isRecording)
        m_stream.reset();
}

Result<void, AudioCaptureError> PulseAudioCapture::start()
{
    stop();
    reset();
    if (const auto connected = m_connection->connect(kConnectTimeout); !connected)
        return startError(connected.error());
    PulseAudioConnection::Lock lock(*m_connection);
    if (const auto prepared = prepareStream(kConnectTimeout); !prepared)
        return prepared.error();
    // Whatever a paused stream still holds is from before this recording.
    m_stream->flush();
    m_firstSampleCapturedBy.reset();
    m_deliveredSamples = 0;
    m_isRecording = true;
    m_stream->setCorked(false);
    return {};
}

Result<void, AudioCaptureError> PulseAudioCapture::prepareStream(std::chrono::milliseconds timeout)
{
    // Asked each time: the microphone may have gone, or another become the default.
    const std::optional<PulseAudioSourceList> sources = PulseAudioSources::read(*m_connection, timeout);
    if (!sources)
        return startError(m_connection->failure().value_or(PulseAudioError(PA_ERR_TIMEOUT)));
    const std::optional<QByteArray> device =
        sources->microphone(m_preferredMicrophone ? m_preferredMicrophone() : QByteArray());
    if (!device)
        return AudioCaptureError(AudioCaptureError::Kind::couldNotPrepareInput);
    if (m_stream && m_stream->isOpen() && m_stream->deviceName() == *device)
        return {};
    return openStream(*device, timeout);
}

Result<void, AudioCaptureError> PulseAudioCapture::openStream(const QByteArray& device, std::chrono::milliseconds timeout)
{
    PulseAudioRecordStream::Callbacks callbacks;
    callbacks.samples = [this](std::span<const float> samples, qint64 arrival) { receive(samples, arrival); };
    callbacks.gap = [this] { reportGap(); };
    callbacks.ended = [this](const PulseAudioError& error) { reportEnd(error); };
    PulseAudioRecordStream::Options options;
    options.name = QByteArrayLiteral("Push-to-talk");
    options.fragment = fragment;
    options.device = device;
    options.startCorked = true;
    options.staysOnDevice = true;
    m_stream = std::make_unique<PulseAudioRecordStream>(*m_connection, options, std::move(callbacks));
    if (const auto opened = m_stream->open(timeout); !opened) {
        m_stream.reset();
        return startError(opened.error());
    }
    return {};
}

void PulseAudioCapture::stop()
{
    PulseAudioConnection::Lock lock(*m_connection);
    if (!m_isRecording)
        return;
    // Keep what was spoken up to now: about a fragment of it is still on its way.
    const qint64 until = monotonicNanoseconds() + std::chrono::nanoseconds(fragment).count();
    m_connection->waitUntil([this, until] { return !m_isRecording || hasDeliveredUntil(until); }, kTailTimeout);
    m_isRecording = false;
    if (m_stream)
        m_stream->setCorked(true);
}

bool PulseAudioCapture::hasDeliveredUntil(qint64 time) const
{
    return m_firstSampleCapturedBy && *m_firstSampleCapturedBy + samplesToNanoseconds(m_deliveredSamples) >= time;
}

void PulseAudioCapture::reset()
{
    m_captured.reset();
}

std::vector<float> PulseAudioCapture::samples() const
{
    return m_captured.samples();
}

std::optional<AudioCaptureError> PulseAudioCapture::failure() const
{
    return m_captured.failure();
}

std::optional<qint64> PulseAudioCapture::firstSampleCapturedBy() const
{
    PulseAudioConnection::Lock lock(*m_connection);
    return m_firstSampleCapturedBy;
}

std::optional<quint32> PulseAudioCapture::streamIndex() const
{
    PulseAudioConnection::Lock lock(*m_connection);
    return m_stream ? m_stream->serverIndex() : std::nullopt;
}

void PulseAudioCapture::receive(std::span<const float> samples, qint64 arrival)
{
    if (!m_isRecording)
        return;
    if (!m_firstSampleCapturedBy)
        m_firstSampleCapturedBy = arrival - samplesToNanoseconds(samples.size());
    m_deliveredSamples += samples.size();
    m_captured.append(samples);
}

void PulseAudioCapture::reportGap()
{
    if (m_isRecording && m_captured.markGap())
        m_onFailure(AudioCaptureError(AudioCaptureError::Kind::couldNotConvertInput));
}

void PulseAudioCapture::reportEnd(const PulseAudioError& error)
{
    if (!m_isRecording)
        return;
    // What was recorded stays; the controller ends the recording as if the key went up.
    m_isRecording = false;
    m_onFailure(AudioCaptureError(AudioCaptureError::Kind::inputLost, error.text()));
}

} // namespace quillvane
