#pragma once

#include "platform/linux/audio/PulseAudioConnection.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPromise>

#include <optional>

namespace quillvane {

// A one-shot result handed from the connection's event thread to an awaiting caller
// on another thread, which never waits while holding the connection's lock.
template <typename T>
struct PulseAudioReply {
    PulseAudioReply() { promise.start(); }

    void resolve(T value)
    {
        if (isResolved)
            return;
        isResolved = true;
        promise.addResult(std::move(value));
        promise.finish();
    }

    QPromise<T> promise;
    bool isResolved = false; // event thread only
};

// The devices a recording would use now.
struct PulseAudioDefaults {
    // The default source, unless there is none or it is only an output's monitor.
    std::optional<QByteArray> microphone;
    // The monitor of the default sink: what the computer plays.
    std::optional<QByteArray> outputMonitor;
};

namespace PulseAudioDevices {

// None when the server did not answer.
QCoro::Task<std::optional<PulseAudioDefaults>> defaults(PulseAudioConnection& connection);

} // namespace PulseAudioDevices
} // namespace quillvane
