#include "platform/linux/audio/PulseAudioSources.h"

#include <pulse/context.h>
#include <pulse/introspect.h>

#include <memory>

namespace quillvane {

std::vector<PulseAudioSource> PulseAudioSourceList::microphones() const
{
    std::vector<PulseAudioSource> inputs;
    for (const PulseAudioSource& source : sources) {
        if (!source.monitorOf.isEmpty())
            continue;
        if (source.name == defaultSource)
            inputs.insert(inputs.begin(), source);
        else
            inputs.push_back(source);
    }
    return inputs;
}

std::optional<QByteArray> PulseAudioSourceList::microphone(const QByteArray& preferred) const
{
    const std::vector<PulseAudioSource> inputs = microphones();
    for (const PulseAudioSource& input : inputs)
        if (input.name == preferred)
            return input.name;
    return inputs.empty() ? std::nullopt : std::optional(inputs.front().name);
}

std::optional<QByteArray> PulseAudioSourceList::outputMonitor() const
{
    for (const PulseAudioSource& source : sources)
        if (!defaultSink.isEmpty() && source.monitorOf == defaultSink)
            return source.name;
    return std::nullopt;
}

namespace PulseAudioSources {
namespace {

// The two questions of one request and the list they fill; the answer goes once both
// have come back, or at the first that failed.
struct Request {
    Answer answered;
    PulseAudioSourceList list;
    int pending = 2;

    void finishOne(bool succeeded)
    {
        if (!answered)
            return;
        if (!succeeded) {
            std::exchange(answered, nullptr)(std::nullopt);
            return;
        }
        if (--pending == 0)
            std::exchange(answered, nullptr)(std::move(list));
    }
};

// What each question's callbacks hold; freed by the last callback, or when a failing
// connection cancels the question without calling it.
using Held = std::shared_ptr<Request>;

void questionEnded(pa_operation* operation, void* userdata)
{
    if (pa_operation_get_state(operation) != PA_OPERATION_CANCELLED)
        return;
    std::unique_ptr<Held> held(static_cast<Held*>(userdata));
    (*held)->finishOne(false);
}

void serverInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    std::unique_ptr<Held> held(static_cast<Held*>(userdata));
    if (info) {
        (*held)->list.defaultSource = info->default_source_name;
        (*held)->list.defaultSink = info->default_sink_name;
    }
    (*held)->finishOne(info != nullptr);
}

QByteArray monitorOf(const pa_source_info& info)
{
    if (info.monitor_of_sink == PA_INVALID_INDEX)
        return {};
    return info.monitor_of_sink_name ? QByteArray(info.monitor_of_sink_name) : QByteArray::number(info.monitor_of_sink);
}

void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* held = static_cast<Held*>(userdata);
    if (info && eol == 0) {
        (*held)->list.sources.push_back({QByteArray(info->name), QString::fromUtf8(info->description), monitorOf(*info)});
        return;
    }
    std::unique_ptr<Held> last(held);
    (*last)->finishOne(eol > 0);
}

void ask(pa_operation* operation, Held* held)
{
    if (!operation) {
        std::unique_ptr<Held> unasked(held);
        (*unasked)->finishOne(false);
        return;
    }
    pa_operation_set_state_callback(operation, &questionEnded, held);
    pa_operation_unref(operation);
}

} // namespace

void request(PulseAudioConnection& connection, Answer answered)
{
    auto shared = std::make_shared<Request>();
    shared->answered = std::move(answered);
    pa_context* context = connection.context();
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY) {
        shared->finishOne(false);
        return;
    }
    auto* forServer = new Held(shared);
    ask(pa_context_get_server_info(context, &serverInfo, forServer), forServer);
    auto* forSources = new Held(shared);
    ask(pa_context_get_source_info_list(context, &sourceInfo, forSources), forSources);
}

std::optional<PulseAudioSourceList> read(PulseAudioConnection& connection, std::chrono::milliseconds timeout)
{
    // Shared with the callback, which may come after a timeout.
    auto answer = std::make_shared<std::optional<std::optional<PulseAudioSourceList>>>();
    request(connection, [answer, &connection](std::optional<PulseAudioSourceList> list) {
        *answer = std::move(list);
        connection.wake();
    });
    if (!connection.waitUntil([&] { return answer->has_value(); }, timeout))
        return std::nullopt;
    return **answer;
}

} // namespace PulseAudioSources

} // namespace quillvane
