#pragma once

#include <QJsonDocument>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace quillvane {

// One usage event: a voice task started, or ended with an outcome.
struct VoiceTaskUsageEvent {
    enum class Mode { pushToTalk, longForm };
    enum class Outcome { success, copyOnlyRecovery, canceled, partial, failed };

    Mode mode;
    // Absent in start events.
    std::optional<Outcome> outcome;

    static VoiceTaskUsageEvent started(Mode mode) { return {mode, std::nullopt}; }
    static VoiceTaskUsageEvent ended(Mode mode, Outcome outcome) { return {mode, outcome}; }
};

QString wireValue(VoiceTaskUsageEvent::Mode mode);
QString wireValue(VoiceTaskUsageEvent::Outcome outcome);

// How a long-form recording's ending is reported, from what the recording left.
namespace VoiceTaskUsageOutcome {
VoiceTaskUsageEvent::Outcome longForm(bool canceled, bool hasTranscript, bool isSaved, bool isPartial);
}

// Everything one event carries, and nothing else: no text, audio, durations or device.
struct TelemetryDeckUsagePayload {
    QString appID;
    QUuid clientUser;
    QDateTime sentAt;
    bool isTestMode = true;
    VoiceTaskUsageEvent event;

    // The request body: a JSON array of this one event, every value a string.
    QByteArray body() const;
};

} // namespace quillvane
