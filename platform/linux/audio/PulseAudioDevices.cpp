#include "platform/linux/audio/PulseAudioDevices.h"

#include "platform/linux/audio/PulseAudioSources.h"

#include <QCoro/QCoroFuture>

#include <memory>

namespace quillvane::PulseAudioDevices {

QCoro::Task<std::optional<PulseAudioDefaults>> defaults(PulseAudioConnection& connection,
                                                        QByteArray preferredMicrophone)
{
    auto reply = std::make_shared<PulseAudioReply<std::optional<PulseAudioSourceList>>>();
    QFuture<std::optional<PulseAudioSourceList>> asking = reply->promise.future();
    {
        const PulseAudioConnection::Lock lock(connection);
        PulseAudioSources::request(connection,
                                   [reply](std::optional<PulseAudioSourceList> list) { reply->resolve(std::move(list)); });
    }
    co_await asking;
    const std::optional<PulseAudioSourceList> list = asking.result();
    if (!list)
        co_return std::nullopt;
    co_return PulseAudioDefaults{list->microphone(preferredMicrophone), list->outputMonitor()};
}

} // namespace quillvane::PulseAudioDevices
