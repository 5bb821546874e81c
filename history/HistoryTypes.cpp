#include "history/HistoryTypes.h"

#include <array>
#include <cmath>
#include <utility>

namespace quillvane {
namespace {

// 2001-01-01 00:00:00 UTC in Unix seconds.
constexpr double referenceDateUnixSeconds = 978307200.0;

template <typename Enum, std::size_t N>
QString nameIn(const std::array<std::pair<Enum, const char*>, N>& table, Enum value)
{
    for (const auto& [candidate, name] : table) {
        if (candidate == value)
            return QString::fromLatin1(name);
    }
    Q_UNREACHABLE();
    return QString();
}

template <typename Enum, std::size_t N>
std::optional<Enum> valueIn(const std::array<std::pair<Enum, const char*>, N>& table, const QString& name)
{
    for (const auto& [value, candidate] : table) {
        if (name == QLatin1String(candidate))
            return value;
    }
    return std::nullopt;
}

constexpr std::array<std::pair<TranscriptSource, const char*>, 2> sourceNames{{
    {TranscriptSource::pushToTalk, "pushToTalk"},
    {TranscriptSource::longForm, "longForm"},
}};
constexpr std::array<std::pair<TranscriptCaptureMode, const char*>, 2> captureModeNames{{
    {TranscriptCaptureMode::microphoneOnly, "microphoneOnly"},
    {TranscriptCaptureMode::microphoneAndMacAudio, "microphoneAndMacAudio"},
}};
constexpr std::array<std::pair<TranscriptStatus, const char*>, 3> statusNames{{
    {TranscriptStatus::capturing, "capturing"},
    {TranscriptStatus::completed, "completed"},
    {TranscriptStatus::incomplete, "incomplete"},
}};
constexpr std::array<std::pair<TranscriptRetention, const char*>, 3> retentionNames{{
    {TranscriptRetention::sevenDays, "sevenDays"},
    {TranscriptRetention::thirtyDays, "thirtyDays"},
    {TranscriptRetention::noExpiry, "noExpiry"},
}};

} // namespace

HistoryDate HistoryDate::fromDateTime(const QDateTime& dateTime)
{
    return {double(dateTime.toMSecsSinceEpoch()) / 1000.0 - referenceDateUnixSeconds};
}

QDateTime HistoryDate::toDateTime() const
{
    const double unixMilliseconds = std::round((secondsSinceReferenceDate + referenceDateUnixSeconds) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(unixMilliseconds), Qt::UTC);
}

QString caseName(TranscriptSource value) { return nameIn(sourceNames, value); }
QString caseName(TranscriptCaptureMode value) { return nameIn(captureModeNames, value); }
QString caseName(TranscriptStatus value) { return nameIn(statusNames, value); }
QString caseName(TranscriptRetention value) { return nameIn(retentionNames, value); }

std::optional<TranscriptSource> transcriptSourceNamed(const QString& name)
{
    return valueIn(sourceNames, name);
}
std::optional<TranscriptCaptureMode> transcriptCaptureModeNamed(const QString& name)
{
    return valueIn(captureModeNames, name);
}
std::optional<TranscriptStatus> transcriptStatusNamed(const QString& name)
{
    return valueIn(statusNames, name);
}
std::optional<TranscriptRetention> transcriptRetentionNamed(const QString& name)
{
    return valueIn(retentionNames, name);
}

std::optional<double> keepLimitSeconds(TranscriptRetention retention)
{
    switch (retention) {
    case TranscriptRetention::sevenDays:
        return 604800.0;
    case TranscriptRetention::thirtyDays:
        return 2592000.0;
    case TranscriptRetention::noExpiry:
        return std::nullopt;
    }
    Q_UNREACHABLE();
    return std::nullopt;
}

const char* titleKey(TranscriptRetention retention)
{
    switch (retention) {
    case TranscriptRetention::sevenDays:
        return "history.retention_7_days";
    case TranscriptRetention::thirtyDays:
        return "history.retention_30_days";
    case TranscriptRetention::noExpiry:
        return "history.retention_no_expiry";
    }
    Q_UNREACHABLE();
    return nullptr;
}

QString uuidString(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString rawAudioFileName(const QUuid& id)
{
    return uuidString(id) + QStringLiteral(".qvraudio");
}

} // namespace quillvane
