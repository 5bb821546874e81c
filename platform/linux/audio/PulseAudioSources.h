#pragma once

#include "platform/linux/audio/PulseAudioConnection.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace quillvane {

// A source of the audio server: something a recording can read from.
struct PulseAudioSource {
    QByteArray name;
    // What the mixer calls it, for people.
    QString description;
    // The sink whose output this source repeats; empty for an input such as a microphone.
    QByteArray monitorOf;
};

// The server's sources and its defaults, from one answer.
struct PulseAudioSourceList {
    std::vector<PulseAudioSource> sources;
    QByteArray defaultSource;
    QByteArray defaultSink;

    // The inputs a person speaks into, the server's default first. Never the monitor of
    // an output, which the server makes the default source once no microphone is left.
    std::vector<PulseAudioSource> microphones() const;
    // The microphone a recording uses: the preferred one while it is there, else the
    // first of microphones(); none without any.
    std::optional<QByteArray> microphone(const QByteArray& preferred) const;
    // The monitor of the default sink: what the computer plays.
    std::optional<QByteArray> outputMonitor() const;
};

namespace PulseAudioSources {

using Answer = std::function<void(std::optional<PulseAudioSourceList> list)>;

// Asks the server for its sources, with the connection's lock held or on its event
// thread. The answer comes once on the event thread, with the lock held; none when the
// connection failed first.
void request(PulseAudioConnection& connection, Answer answered);
// The same, waiting at most timeout for the answer, with the lock held exactly once.
std::optional<PulseAudioSourceList> read(PulseAudioConnection& connection, std::chrono::milliseconds timeout);

} // namespace PulseAudioSources

} // namespace quillvane
