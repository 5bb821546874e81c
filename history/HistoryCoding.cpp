#include "HistoryCoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace quillvane::coding {
namespace {

// Reads the fields of one record, remembering the first problem; the values it
// returns after a problem are placeholders that the caller discards.
class RecordReader {
public:
    RecordReader(const QJsonValue& record, qsizetype index) : m_object(record.toObject()), m_index(index)
    {
        if (!record.isObject())
            fail(nullptr, "is not an object");
    }

    QString string(const char* key)
    {
        const QJsonValue value = required(key);
        if (!value.isString() && !value.isUndefined())
            fail(key, "is not a string");
        return value.toString();
    }

    double number(const char* key)
    {
        const QJsonValue value = required(key);
        if (!value.isDouble() && !value.isUndefined())
            fail(key, "is not a number");
        return value.toDouble();
    }

    qint64 integer(const char* key) { return integerValue(key, required(key)); }

    std::optional<qint64> optionalInteger(const char* key)
    {
        const QJsonValue value = optional(key);
        if (value.isUndefined())
            return std::nullopt;
        return integerValue(key, value);
    }

    QUuid uuid(const char* key)
    {
        static const QString nilUuid = QStringLiteral("00000000-0000-0000-0000-000000000000");
        const QString text = string(key);
        const QUuid id = QUuid::fromString(text);
        const bool canonical = text.size() == 36 && (!id.isNull() || text == nilUuid);
        if (!canonical && !m_error)
            fail(key, "is not a UUID");
        return id;
    }

    template <typename Enum>
    Enum requiredCase(const char* key, std::optional<Enum> (*named)(const QString&))
    {
        const auto value = named(string(key));
        if (!value && !m_error)
            fail(key, "names no known case");
        return value.value_or(Enum{});
    }

    template <typename Enum>
    std::optional<Enum> optionalCase(const char* key, std::optional<Enum> (*named)(const QString&))
    {
        const QJsonValue value = optional(key);
        if (value.isUndefined())
            return std::nullopt;
        const auto result = named(value.toString());
        if (!value.isString() || !result)
            fail(key, "names no known case");
        return result;
    }

    const std::optional<HistoryError>& error() const { return m_error; }

private:
    QJsonValue required(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            fail(key, "is missing");
        return value;
    }

    // A null counts as absent, as the readers of such files usually treat it.
    QJsonValue optional(const char* key)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
    }

    qint64 integerValue(const char* key, const QJsonValue& value)
    {
        constexpr double limit = 9223372036854775807.0; // 2^63
        const double number = value.toDouble();
        if (!value.isDouble() || std::trunc(number) != number || number >= limit || number < -limit) {
            if (!value.isUndefined())
                fail(key, "is not an integer");
            return 0;
        }
        return value.toInteger();
    }

    void fail(const char* key, const char* problem)
    {
        if (m_error)
            return;
        const QString field = key ? QStringLiteral(" field \"%1\"").arg(QLatin1String(key)) : QString();
        m_error = HistoryError::file(HistoryFileError::decodingFailed,
                                     QStringLiteral("record %1%2 %3").arg(m_index).arg(field, QLatin1String(problem)));
    }

    QJsonObject m_object;
    qsizetype m_index;
    std::optional<HistoryError> m_error;
};

HistoryResult<QJsonArray> parseArray(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return HistoryError::file(HistoryFileError::decodingFailed,
                                  QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!document.isArray())
        return HistoryError::file(HistoryFileError::decodingFailed, QStringLiteral("the document is not an array"));
    return document.array();
}

template <typename Record, typename Decode>
HistoryResult<QList<Record>> decodeArray(const QByteArray& json, Decode decodeRecord)
{
    auto array = parseArray(json);
    if (!array)
        return array.error();
    QList<Record> records;
    records.reserve(array.value().size());
    for (qsizetype index = 0; index < array.value().size(); ++index) {
        RecordReader reader(array.value().at(index), index);
        Record record = decodeRecord(reader);
        if (reader.error())
            return *reader.error();
        records.append(std::move(record));
    }
    return records;
}

QByteArray encodeArray(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

QByteArray encodeTranscripts(const QList<SavedTranscript>& transcripts)
{
    QJsonArray array;
    for (const SavedTranscript& transcript : transcripts) {
        QJsonObject object{
            {QStringLiteral("id"), uuidString(transcript.id)},
            {QStringLiteral("createdAt"), transcript.createdAt.secondsSinceReferenceDate},
            {QStringLiteral("source"), caseName(transcript.source)},
            {QStringLiteral("text"), transcript.text},
            {QStringLiteral("status"), caseName(transcript.status)},
        };
        if (transcript.captureMode)
            object.insert(QStringLiteral("captureMode"), caseName(*transcript.captureMode));
        if (transcript.durationSeconds)
            object.insert(QStringLiteral("durationSeconds"), *transcript.durationSeconds);
        array.append(object);
    }
    return encodeArray(array);
}

HistoryResult<QList<SavedTranscript>> decodeTranscripts(const QByteArray& json)
{
    return decodeArray<SavedTranscript>(json, [](RecordReader& reader) {
        SavedTranscript transcript;
        transcript.id = reader.uuid("id");
        transcript.createdAt = {reader.number("createdAt")};
        transcript.source = reader.requiredCase("source", &transcriptSourceNamed);
        transcript.captureMode = reader.optionalCase("captureMode", &transcriptCaptureModeNamed);
        transcript.durationSeconds = reader.optionalInteger("durationSeconds");
        transcript.text = reader.string("text");
        transcript.status =
            reader.optionalCase("status", &transcriptStatusNamed).value_or(TranscriptStatus::completed);
        return transcript;
    });
}

QByteArray encodeRawAudioAssets(const QList<RawAudioHistoryAsset>& assets)
{
    QJsonArray array;
    for (const RawAudioHistoryAsset& asset : assets) {
        array.append(QJsonObject{
            {QStringLiteral("id"), uuidString(asset.id)},
            {QStringLiteral("createdAt"), asset.createdAt.secondsSinceReferenceDate},
            {QStringLiteral("expiresAt"), asset.expiresAt.secondsSinceReferenceDate},
            {QStringLiteral("fileName"), asset.fileName},
            {QStringLiteral("durationSeconds"), asset.durationSeconds},
            {QStringLiteral("sampleRate"), asset.sampleRate},
            {QStringLiteral("channels"), asset.channels},
            {QStringLiteral("encoding"), asset.encoding},
        });
    }
    return encodeArray(array);
}

HistoryResult<QList<RawAudioHistoryAsset>> decodeRawAudioAssets(const QByteArray& json)
{
    return decodeArray<RawAudioHistoryAsset>(json, [](RecordReader& reader) {
        RawAudioHistoryAsset asset;
        asset.id = reader.uuid("id");
        asset.createdAt = {reader.number("createdAt")};
        asset.expiresAt = {reader.number("expiresAt")};
        asset.fileName = reader.string("fileName");
        asset.durationSeconds = reader.integer("durationSeconds");
        asset.sampleRate = reader.integer("sampleRate");
        asset.channels = reader.integer("channels");
        asset.encoding = reader.string("encoding");
        return asset;
    });
}

} // namespace quillvane::coding
