#include "history/HistoryCoding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace quillvane {
namespace {

const QUuid sampleId = QUuid::fromString(QStringLiteral("0b3a6f4e-1c2d-4e5f-8a9b-0c1d2e3f4a5b"));

QJsonObject onlyRecordOf(const QByteArray& json)
{
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    EXPECT_EQ(array.size(), 1);
    return array.first().toObject();
}

TEST(HistoryCoding, WritesTranscriptsWithTheFileConventions)
{
    const SavedTranscript pushToTalk{sampleId, {786500000.25}, TranscriptSource::pushToTalk, std::nullopt,
                                     std::nullopt, QStringLiteral("héllo \"world\""), TranscriptStatus::completed};
    const QJsonObject object = onlyRecordOf(coding::encodeTranscripts({pushToTalk}).value());
    EXPECT_EQ(object.value("id").toString(), QStringLiteral("0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B"));
    EXPECT_EQ(object.value("createdAt").toDouble(), 786500000.25);
    EXPECT_EQ(object.value("source").toString(), QStringLiteral("pushToTalk"));
    EXPECT_EQ(object.value("text").toString(), pushToTalk.text);
    EXPECT_EQ(object.value("status").toString(), QStringLiteral("completed"));
    // Absent optionals are left out, never written as null.
    EXPECT_FALSE(object.contains("captureMode"));
    EXPECT_FALSE(object.contains("durationSeconds"));

    const SavedTranscript longForm{sampleId, {1.0}, TranscriptSource::longForm,
                                   TranscriptCaptureMode::microphoneAndMacAudio, 42, QString(),
                                   TranscriptStatus::capturing};
    const QJsonObject recording = onlyRecordOf(coding::encodeTranscripts({longForm}).value());
    EXPECT_EQ(recording.value("captureMode").toString(), QStringLiteral("microphoneAndMacAudio"));
    EXPECT_TRUE(recording.value("durationSeconds").isDouble());
    EXPECT_EQ(recording.value("durationSeconds").toInteger(), 42);
    EXPECT_EQ(recording.value("status").toString(), QStringLiteral("capturing"));
}

TEST(HistoryCoding, TranscriptsSurviveARoundTripExactly)
{
    const QList<SavedTranscript> transcripts{
        {QUuid::createUuid(), {786500000.123456789}, TranscriptSource::longForm, TranscriptCaptureMode::microphoneOnly,
         3600, QStringLiteral("line one\nline two 🎙 \t\\ \"quoted\" \u0001\u001f\u007f/\u2028"),
         TranscriptStatus::incomplete},
        {QUuid::createUuid(), {-5.5}, TranscriptSource::pushToTalk, std::nullopt, std::nullopt,
         QStringLiteral("  kept as given  "), TranscriptStatus::completed},
    };
    const auto decoded = coding::decodeTranscripts(coding::encodeTranscripts(transcripts).value());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value(), transcripts);
}

TEST(HistoryCoding, ADateThatIsNotANumberCannotBeWritten)
{
    const SavedTranscript broken{sampleId, {std::numeric_limits<double>::quiet_NaN()}, TranscriptSource::pushToTalk,
                                 std::nullopt, std::nullopt, QStringLiteral("t"), TranscriptStatus::completed};
    const auto encoded = coding::encodeTranscripts({broken});
    ASSERT_FALSE(encoded);
    EXPECT_EQ(encoded.error(), HistoryFileError::encodingFailed);
    const RawAudioHistoryAsset asset{sampleId, {1}, {std::numeric_limits<double>::infinity()}, QString(), 0, 0, 0, QString()};
    EXPECT_FALSE(coding::encodeRawAudioAssets({asset}));
}

TEST(HistoryCoding, ReadsMissingOptionalsAsAbsentAndMissingStatusAsCompleted)
{
    const auto decoded = coding::decodeTranscripts(
        R"([{"text":"hi","source":"longForm","createdAt":10,"id":"0b3a6f4e-1c2d-4e5f-8a9b-0c1d2e3f4a5b"},
            {"id":"0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B","createdAt":1,"source":"pushToTalk","text":"",
             "captureMode":null,"durationSeconds":null,"status":null,"unknown":[1,2]}])");
    ASSERT_TRUE(decoded) << decoded.error().detail.toStdString();
    ASSERT_EQ(decoded.value().size(), 2);
    for (const SavedTranscript& transcript : decoded.value()) {
        EXPECT_EQ(transcript.id, sampleId);
        EXPECT_EQ(transcript.status, TranscriptStatus::completed);
        EXPECT_FALSE(transcript.captureMode);
        EXPECT_FALSE(transcript.durationSeconds);
    }
    EXPECT_EQ(decoded.value().first().createdAt, HistoryDate{10.0});
}

TEST(HistoryCoding, RejectsTranscriptFilesItDidNotWrite)
{
    const char* valid = R"({"id":"0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B","createdAt":1,"source":"pushToTalk","text":"t")";
    const struct {
        const char* name;
        QByteArray json;
    } cases[] = {
        {"not JSON", "[{"},
        {"not an array", "{}"},
        {"element not an object", "[1]"},
        {"id missing", R"([{"createdAt":1,"source":"pushToTalk","text":"t"}])"},
        {"id not a UUID", R"([{"id":"xyz","createdAt":1,"source":"pushToTalk","text":"t"}])"},
        {"id with braces", R"([{"id":"{0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B}","createdAt":1,"source":"pushToTalk","text":"t"}])"},
        {"date as text", R"([{"id":"0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B","createdAt":"1","source":"pushToTalk","text":"t"}])"},
        {"unknown source", R"([{"id":"0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B","createdAt":1,"source":"PushToTalk","text":"t"}])"},
        {"text missing", R"([{"id":"0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B","createdAt":1,"source":"pushToTalk"}])"},
        {"text with a lone surrogate", R"([{"id":"0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B","createdAt":1,"source":"pushToTalk","text":"\ud800o"}])"},
        {"text a number", R"([{"id":"0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B","createdAt":1,"source":"pushToTalk","text":5}])"},
        {"unknown status", QByteArray(valid) + R"(,"status":"done"}])"},
        {"status not text", QByteArray(valid) + R"(,"status":1}])"},
        {"unknown capture mode", QByteArray(valid) + R"(,"captureMode":"screen"}])"},
        {"fractional duration", QByteArray(valid) + R"(,"durationSeconds":1.5}])"},
        {"duration as text", QByteArray(valid) + R"(,"durationSeconds":"3"}])"},
        {"duration beyond 64 bits", QByteArray(valid) + R"(,"durationSeconds":1e300}])"},
    };
    EXPECT_TRUE(coding::decodeTranscripts("[" + QByteArray(valid) + "}]")) << "the base record must be valid";
    for (const auto& testCase : cases) {
        const auto decoded = coding::decodeTranscripts(testCase.json);
        ASSERT_FALSE(decoded) << testCase.name;
        EXPECT_EQ(decoded.error(), HistoryFileError::decodingFailed) << testCase.name;
    }
}

TEST(HistoryCoding, RawAudioRecordsRoundTripAndNeedEveryField)
{
    const RawAudioHistoryAsset asset{sampleId, {100.5}, {2592100.5}, rawAudioFileName(sampleId), 12, 16000, 1,
                                     QStringLiteral("pcm_s16le")};
    const QByteArray json = coding::encodeRawAudioAssets({asset}).value();
    const QJsonObject object = onlyRecordOf(json);
    EXPECT_EQ(object.value("fileName").toString(), QStringLiteral("0B3A6F4E-1C2D-4E5F-8A9B-0C1D2E3F4A5B.qvraudio"));
    EXPECT_EQ(object.value("encoding").toString(), QStringLiteral("pcm_s16le"));
    EXPECT_EQ(object.value("expiresAt").toDouble(), 2592100.5);
    const auto decoded = coding::decodeRawAudioAssets(json);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value(), QList<RawAudioHistoryAsset>{asset});

    for (const char* key : {"id", "createdAt", "expiresAt", "fileName", "durationSeconds", "sampleRate", "channels",
                            "encoding"}) {
        QJsonObject incomplete = object;
        incomplete.remove(QLatin1String(key));
        const auto missing = coding::decodeRawAudioAssets(QJsonDocument(QJsonArray{incomplete}).toJson());
        EXPECT_FALSE(missing) << key;
    }
}

} // namespace
} // namespace quillvane
