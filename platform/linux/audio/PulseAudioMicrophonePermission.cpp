#include "platform/linux/audio/PulseAudioMicrophonePermission.h"

#include "platform/linux/audio/PulseAudioConnection.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace quillvane {

PulseAudioMicrophonePermission::PulseAudioMicrophonePermission(std::shared_ptr<PulseAudioConnection> connection)
    : m_connection(std::move(connection))
{
}

MicrophonePermission::State PulseAudioMicrophonePermission::recordPermission() const
{
    switch (m_connection->state()) {
    case PulseAudioConnection::State::idle:
    case PulseAudioConnection::State::connecting:
        return State::undetermined;
    case PulseAudioConnection::State::ready:
        return State::granted;
    case PulseAudioConnection::State::failed:
        break;
    }
    const std::optional<PulseAudioError> failure = m_connection->failure();
    return failure && failure->isAccessDenied() ? State::denied : State::unavailable;
}

QCoro::Task<bool> PulseAudioMicrophonePermission::requestRecordPermission()
{
    // Connecting waits on the server: off the main thread, so a hung server hangs
    // nothing the user sees.
    std::shared_ptr<PulseAudioConnection> connection = m_connection;
    QFuture<bool> connecting = QtConcurrent::run([connection] {
        return bool(connection->connect(std::chrono::seconds(2)));
    });
    const bool connected = co_await connecting;
    co_return connected;
}

} // namespace quillvane
