#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <compare>
#include <optional>

namespace quillvane {

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the unit the history
// files store. Kept as a double so a date read from a file is written back unchanged.
struct HistoryDate {
    double secondsSinceReferenceDate = 0;

    static HistoryDate fromDateTime(const QDateTime& dateTime);
    QDateTime toDateTime() const;
    HistoryDate addingSeconds(double seconds) const { return {secondsSinceReferenceDate + seconds}; }
    double secondsSince(HistoryDate earlier) const
    {
        return secondsSinceReferenceDate - earlier.secondsSinceReferenceDate;
    }

    auto operator<=>(const HistoryDate&) const = default;
};

enum class TranscriptSource { pushToTalk, longForm };
enum class TranscriptCaptureMode { microphoneOnly, microphoneAndMacAudio };
enum class TranscriptStatus { capturing, completed, incomplete };
enum class TranscriptRetention { sevenDays, thirtyDays, noExpiry };

inline constexpr TranscriptRetention allTranscriptRetentions[] = {
    TranscriptRetention::sevenDays, TranscriptRetention::thirtyDays, TranscriptRetention::noExpiry};

// Case names, as the files and the user defaults store them.
QString caseName(TranscriptSource value);
QString caseName(TranscriptCaptureMode value);
QString caseName(TranscriptStatus value);
QString caseName(TranscriptRetention value);
std::optional<TranscriptSource> transcriptSourceNamed(const QString& name);
std::optional<TranscriptCaptureMode> transcriptCaptureModeNamed(const QString& name);
std::optional<TranscriptStatus> transcriptStatusNamed(const QString& name);
std::optional<TranscriptRetention> transcriptRetentionNamed(const QString& name);

// Seconds a record may reach before it expires; none for noExpiry.
std::optional<double> keepLimitSeconds(TranscriptRetention retention);
// The localisation key of the retention's title in the settings picker.
const char* titleKey(TranscriptRetention retention);

struct SavedTranscript {
    QUuid id;
    HistoryDate createdAt;
    TranscriptSource source = TranscriptSource::pushToTalk;
    std::optional<TranscriptCaptureMode> captureMode; // long-form only
    std::optional<qint64> durationSeconds;             // long-form only
    QString text;
    TranscriptStatus status = TranscriptStatus::completed;

    bool operator==(const SavedTranscript&) const = default;
};

struct RawAudioHistoryAsset {
    QUuid id; // the transcript the audio belongs to
    HistoryDate createdAt;
    HistoryDate expiresAt;
    QString fileName;
    qint64 durationSeconds = 0;
    qint64 sampleRate = 0;
    qint64 channels = 0;
    QString encoding;

    bool operator==(const RawAudioHistoryAsset&) const = default;
};

// Upper-case canonical form, as every history file writes identifiers.
QString uuidString(const QUuid& id);
// The name a transcript's raw audio is kept under in the raw-audio folder.
QString rawAudioFileName(const QUuid& id);

} // namespace quillvane
