#include "history/HistoryCoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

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
        // An escaped lone surrogate is valid JSON but no text; writing it back would
        // change it, so it is refused like any other foreign content.
        const QString text = value.toString();
        if (!text.isValidUtf16())
            fail(key, "is not valid Unicode");
        return text;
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

// Writes one flat JSON object. QJsonDocument takes about four times as long for a large
// history, which the history's speed budget cannot afford.
class ObjectWriter {
public:
    explicit ObjectWriter(QByteArray& out) : m_out(out) { m_out += '{'; }
    ~ObjectWriter() { m_out += '}'; }

    void string(const char* key, const QString& value)
    {
        name(key);
        appendString(value);
    }

    // A date or other double; JSON has no form for infinities and NaN.
    void number(const char* key, double value)
    {
        name(key);
        if (!std::isfinite(value)) {
            m_isValid = false;
            return;
        }
        m_out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    }

    void integer(const char* key, qint64 value)
    {
        name(key);
        m_out += QByteArray::number(value);
    }

    bool isValid() const { return m_isValid; }

private:
    void name(const char* key)
    {
        if (!m_isFirst)
            m_out += ',';
        m_isFirst = false;
        m_out += '"';
        m_out += key;
        m_out += "\":";
    }

    // UTF-8 bytes from 0x80 up pass unchanged; quote, backslash and controls are escaped.
    void appendString(const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        const char* data = utf8.constData();
        qsizetype runStart = 0;
        m_out += '"';
        for (qsizetype index = 0; index < utf8.size(); ++index) {
            const auto byte = static_cast<unsigned char>(data[index]);
            if (byte >= 0x20 && byte != '"' && byte != '\\')
                continue;
            m_out.append(data + runStart, index - runStart);
            appendEscape(byte);
            runStart = index + 1;
        }
        m_out.append(data + runStart, utf8.size() - runStart);
        m_out += '"';
    }

    void appendEscape(unsigned char byte)
    {
        switch (byte) {
        case '"': m_out += "\\\""; return;
        case '\\': m_out += "\\\\"; return;
        case '\n': m_out += "\\n"; return;
        case '\r': m_out += "\\r"; return;
        case '\t': m_out += "\\t"; return;
        default:
            m_out += "\\u00";
            m_out += "0123456789abcdef"[byte >> 4];
            m_out += "0123456789abcdef"[byte & 0xF];
        }
    }

    QByteArray& m_out;
    bool m_isFirst = true;
    bool m_isValid = true;
};

template <typename Record, typename Write>
HistoryResult<QByteArray> encodeArray(const QList<Record>& records, Write writeRecord)
{
    QByteArray out;
    out.reserve(records.size() * 160);
    out += '[';
    for (qsizetype index = 0; index < records.size(); ++index) {
        if (index > 0)
            out += ',';
        ObjectWriter object(out);
        writeRecord(object, records[index]);
        if (!object.isValid())
            return HistoryError::file(HistoryFileError::encodingFailed,
                                      QStringLiteral("record %1 holds a date that is not a number").arg(index));
    }
    out += ']';
    return out;
}

} // namespace

HistoryResult<QByteArray> encodeTranscripts(const QList<SavedTranscript>& transcripts)
{
    return encodeArray(transcripts, [](ObjectWriter& object, const SavedTranscript& transcript) {
        object.string("id", uuidString(transcript.id));
        object.number("createdAt", transcript.createdAt.secondsSinceReferenceDate);
        object.string("source", caseName(transcript.source));
        if (transcript.captureMode)
            object.string("captureMode", caseName(*transcript.captureMode));
        if (transcript.durationSeconds)
            object.integer("durationSeconds", *transcript.durationSeconds);
        object.string("text", transcript.text);
        object.string("status", caseName(transcript.status));
    });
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

HistoryResult<QByteArray> encodeRawAudioAssets(const QList<RawAudioHistoryAsset>& assets)
{
    return encodeArray(assets, [](ObjectWriter& object, const RawAudioHistoryAsset& asset) {
        object.string("id", uuidString(asset.id));
        object.number("createdAt", asset.createdAt.secondsSinceReferenceDate);
        object.number("expiresAt", asset.expiresAt.secondsSinceReferenceDate);
        object.string("fileName", asset.fileName);
        object.integer("durationSeconds", asset.durationSeconds);
        object.integer("sampleRate", asset.sampleRate);
        object.integer("channels", asset.channels);
        object.string("encoding", asset.encoding);
    });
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
