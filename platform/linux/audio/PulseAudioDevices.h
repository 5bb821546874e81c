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
    // The microphone to record: the preferred one while it is there, else the default
    // source; never an output's monitor, and none without a microphone.
    std::optional<QByteArray> microphone;
    // The monitor of the default sink: what the computer plays.
    std::optional<QByteArray> outputMonitor;
};

namespace PulseAudioDevices {
// None when the server did not answer. preferredMicrophone: a source name, or empty
// for the server's default.
QCoro::Task<std::optional<PulseAudioDefaults>> defaults(PulseAudioConnection& connection,
                                                        QByteArray preferredMicrophone = {});
} // namespace PulseAudioDevices

} // namespace quillvane
