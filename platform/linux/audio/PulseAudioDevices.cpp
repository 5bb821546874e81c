#include "platform/linux/audio/PulseAudioDevices.h"

#include <QCoro/QCoroFuture>

#include <pulse/context.h>
#include <pulse/introspect.h>

#include <functional>
#include <memory>

namespace quillvane::PulseAudioDevices {
namespace {

struct ServerDefaults {
    QByteArray source;
    QByteArray sink;
};

// What a lookup found: the device's name when it qualifies, else nothing.
using Found = std::optional<QByteArray>;

// A connection that fails cancels its pending queries without calling them back: the
// reply is answered with nothing then, so no one waits for it for ever.
template <typename T>
void queryEnded(pa_operation* operation, void* userdata)
{
    if (pa_operation_get_state(operation) != PA_OPERATION_CANCELLED)
        return;
    std::unique_ptr<PulseAudioReply<std::optional<T>>> reply(static_cast<PulseAudioReply<std::optional<T>>*>(userdata));
    reply->resolve(std::nullopt);
}

template <typename T>
QFuture<std::optional<T>> ask(PulseAudioConnection& connection,
                              const std::function<pa_operation*(pa_context*, void*)>& request)
{
    auto* reply = new PulseAudioReply<std::optional<T>>();
    QFuture<std::optional<T>> future = reply->promise.future();
    const PulseAudioConnection::Lock lock(connection);
    if (pa_operation* operation = request(connection.context(), reply)) {
        pa_operation_set_state_callback(operation, &queryEnded<T>, reply);
        pa_operation_unref(operation);
    } else {
        reply->resolve(std::nullopt);
        delete reply;
    }
    return future;
}

// Each callback resolves its reply once, on the first item or at the end of the list,
// and frees it at the end of the list.
void serverInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    std::unique_ptr<PulseAudioReply<std::optional<ServerDefaults>>> reply(
        static_cast<PulseAudioReply<std::optional<ServerDefaults>>*>(userdata));
    if (!info) {
        reply->resolve(std::nullopt);
        return;
    }
    reply->resolve(ServerDefaults{QByteArray(info->default_source_name ? info->default_source_name : ""),
                                  QByteArray(info->default_sink_name ? info->default_sink_name : "")});
}

void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* reply = static_cast<PulseAudioReply<std::optional<Found>>*>(userdata);
    if (info)
        reply->resolve(info->monitor_of_sink == PA_INVALID_INDEX ? Found(QByteArray(info->name)) : Found());
    if (eol != 0) {
        reply->resolve(Found());
        delete reply;
    }
}

void sinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
{
    auto* reply = static_cast<PulseAudioReply<std::optional<Found>>*>(userdata);
    if (info && info->monitor_source_name)
        reply->resolve(Found(QByteArray(info->monitor_source_name)));
    if (eol != 0) {
        reply->resolve(Found());
        delete reply;
    }
}

QCoro::Task<Found> lookUp(PulseAudioConnection& connection, const QByteArray& name, bool isSink)
{
    if (name.isEmpty())
        co_return Found();
    QFuture<std::optional<Found>> asking = ask<Found>(connection, [&](pa_context* context, void* reply) {
        return isSink ? pa_context_get_sink_info_by_name(context, name.constData(), &sinkInfo, reply)
                      : pa_context_get_source_info_by_name(context, name.constData(), &sourceInfo, reply);
    });
    co_await asking;
    co_return asking.result().value_or(Found());
}

} // namespace

QCoro::Task<std::optional<PulseAudioDefaults>> defaults(PulseAudioConnection& connection)
{
    QFuture<std::optional<ServerDefaults>> asking = ask<ServerDefaults>(
        connection, [](pa_context* context, void* reply) { return pa_context_get_server_info(context, &serverInfo, reply); });
    co_await asking;
    const std::optional<ServerDefaults> server = asking.result();
    if (!server)
        co_return std::nullopt;
    QCoro::Task<Found> findingMicrophone = lookUp(connection, server->source, false);
    const Found microphone = co_await findingMicrophone;
    QCoro::Task<Found> findingMonitor = lookUp(connection, server->sink, true);
    const Found monitor = co_await findingMonitor;
    co_return PulseAudioDefaults{microphone, monitor};
}

} // namespace quillvane::PulseAudioDevices
