#include "history/EncryptedRawAudioWriter.h"
#include "tests/history/HistoryTestSupport.h"

#include <QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillvane {
namespace {

constexpr qsizetype chunkSamples = EncryptedRawAudioWriter::chunkByteCount / 2;
constexpr qsizetype frameOverhead = 4 + 12 + 16;

QByteArray pcmOf(std::initializer_list<qint16> values)
{
    QByteArray bytes;
    for (qint16 value : values) {
        char little[2];
        qToLittleEndian(value, little);
        bytes.append(little, 2);
    }
    return bytes;
}

QList<float> ramp(qsizetype count)
{
    QList<float> samples(count);
    for (qsizetype index = 0; index < count; ++index)
        samples[index] = float(std::sin(double(index) * 0.01) * 1.2); // also beyond ±1
    return samples;
}

class EncryptedRawAudioWriterTest : public ::testing::Test {
protected:
    std::unique_ptr<EncryptedRawAudioWriter> makeWriter()
    {
        auto writer = EncryptedRawAudioWriter::create(m_folder.path(), m_key, m_fileSystem);
        EXPECT_TRUE(writer);
        return std::move(writer).value();
    }

    test::independent::RawAudioFile decode(const QString& path) const
    {
        return test::independent::readRawAudio(m_key.bytes().toByteArray(), test::readBytes(path));
    }

    QTemporaryDir m_folder;
    SymmetricKey m_key = test::testKey('a');
    std::shared_ptr<test::FaultyFileSystem> m_fileSystem = std::make_shared<test::FaultyFileSystem>();
};

TEST(PcmSampleValue, ClampsScalesAndRoundsHalvesAwayFromZero)
{
    const struct {
        float sample;
        qint16 expected;
    } cases[] = {
        {1.5f, 32767},
        {-1.5f, -32767},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {0.5f, 16384}, // 16383.5 lies halfway
        {-0.5f, -16384},
        {1.0f, 32767},
        {-1.0f, -32767},
        {std::numeric_limits<float>::infinity(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {0.0f, 0},
        {0.25f, 8192},        // 8191.75
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(pcmSampleValue(testCase.sample), testCase.expected) << testCase.sample;
}

TEST_F(EncryptedRawAudioWriterTest, WritesTheDocumentedLayoutByteForByte)
{
    auto writer = makeWriter();
    const QString path = writer->temporaryPath();
    EXPECT_EQ(QFileInfo(path).path(), m_folder.path());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.capture-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.partial$"))
                    .match(QFileInfo(path).fileName())
                    .hasMatch());
    EXPECT_EQ(test::permissionsOf(path), 0600);

    ASSERT_TRUE(test::awaitTask(writer->append({1.5f, -1.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f})));
    const auto finished = test::awaitTask(writer->finish());
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished.value(), path);

    const QByteArray file = test::readBytes(path);
    ASSERT_EQ(file.size(), 8 + frameOverhead + 8 + 4);
    EXPECT_EQ(file.left(8), QByteArray("QVRAUD01"));
    EXPECT_EQ(file.mid(8, 4), test::fromHex("00000008"));
    EXPECT_EQ(file.right(4), test::fromHex("00000000"));
    const auto decoded = decode(path);
    ASSERT_EQ(decoded.chunks.size(), 1);
    EXPECT_EQ(decoded.chunks[0].plaintext, pcmOf({32767, -32767, 0, 16384}));
    EXPECT_TRUE(decoded.hasTerminator);
}

TEST_F(EncryptedRawAudioWriterTest, FinishingWithoutAudioDeletesTheFileAndGivesNone)
{
    auto writer = makeWriter();
    const QString path = writer->temporaryPath();
    const auto finished = test::awaitTask(writer->finish());
    ASSERT_TRUE(finished);
    EXPECT_FALSE(finished.value());
    EXPECT_FALSE(QFileInfo::exists(path));

    // What was written before the deletion: the magic and the terminator.
    m_fileSystem->failRemove = true;
    auto kept = makeWriter();
    ASSERT_TRUE(test::awaitTask(kept->finish()));
    EXPECT_EQ(test::readBytes(kept->temporaryPath()), QByteArray("QVRAUD01") + QByteArray(4, '\0'));
}

TEST_F(EncryptedRawAudioWriterTest, SealsAFullChunkTheMomentItFills)
{
    auto writer = makeWriter();
    ASSERT_TRUE(test::awaitTask(writer->append(ramp(chunkSamples))));
    EXPECT_EQ(QFileInfo(writer->temporaryPath()).size(), 8 + frameOverhead + 2 * chunkSamples);

    ASSERT_TRUE(test::awaitTask(writer->finish()));
    const auto decoded = decode(writer->temporaryPath());
    ASSERT_EQ(decoded.chunks.size(), 1) << "finish adds only the terminator";
    EXPECT_EQ(decoded.chunks[0].length, quint32(EncryptedRawAudioWriter::chunkByteCount));
    EXPECT_TRUE(decoded.hasTerminator);
}

TEST_F(EncryptedRawAudioWriterTest, KeepsChunkBoundariesWhateverTheBlockSizes)
{
    const QList<float> samples = ramp(2 * chunkSamples + 1);
    QByteArray expected;
    for (float sample : samples)
        expected += pcmOf({pcmSampleValue(sample)});

    auto writer = makeWriter();
    for (qsizetype offset = 0; offset < samples.size(); offset += 9999)
        ASSERT_TRUE(test::awaitTask(writer->append(samples.mid(offset, 9999))));
    ASSERT_TRUE(test::awaitTask(writer->finish()));

    const auto decoded = decode(writer->temporaryPath());
    ASSERT_EQ(decoded.chunks.size(), 3);
    EXPECT_EQ(decoded.chunks[0].length, 262144u);
    EXPECT_EQ(decoded.chunks[1].length, 262144u);
    EXPECT_EQ(decoded.chunks[2].length, 2u) << "the last chunk, index 2, holds the one extra sample";
    for (const auto& chunk : decoded.chunks)
        EXPECT_TRUE(chunk.plaintext);
    EXPECT_EQ(decoded.pcm(), expected);
    EXPECT_TRUE(decoded.hasTerminator);
}

TEST_F(EncryptedRawAudioWriterTest, AnyChangedFrameByteOrSwappedChunkFailsAuthentication)
{
    auto writer = makeWriter();
    ASSERT_TRUE(test::awaitTask(writer->append(ramp(2 * chunkSamples + 1))));
    ASSERT_TRUE(test::awaitTask(writer->finish()));
    const QByteArray file = test::readBytes(writer->temporaryPath());
    const QByteArray key = m_key.bytes().toByteArray();
    const auto original = test::independent::readRawAudio(key, file);
    ASSERT_EQ(original.chunks.size(), 3);
    const auto& last = original.chunks[2];

    const struct {
        const char* name;
        qsizetype offset;
    } changes[] = {
        {"length field", last.offset + 3},
        {"nonce", last.offset + 4},
        {"ciphertext", last.offset + 16},
        {"tag", last.offset + 16 + 2 + 15},
        {"first chunk's tag", original.chunks[0].offset + frameOverhead + 262144 - 1},
    };
    for (const auto& change : changes) {
        QByteArray tampered = file;
        tampered[change.offset] = char(tampered[change.offset] ^ 0x04);
        const auto decoded = test::independent::readRawAudio(key, tampered);
        const bool allAuthentic =
            decoded.chunks.size() == 3
            && std::all_of(decoded.chunks.begin(), decoded.chunks.end(), [](const auto& c) { return c.plaintext.has_value(); });
        EXPECT_FALSE(allAuthentic) << change.name;
    }

    const qsizetype frame = frameOverhead + 262144;
    QByteArray swapped = file;
    swapped.replace(8, frame, file.mid(8 + frame, frame));
    swapped.replace(8 + frame, frame, file.mid(8, frame));
    const auto decoded = test::independent::readRawAudio(key, swapped);
    ASSERT_EQ(decoded.chunks.size(), 3);
    EXPECT_FALSE(decoded.chunks[0].plaintext);
    EXPECT_FALSE(decoded.chunks[1].plaintext);
    EXPECT_TRUE(decoded.chunks[2].plaintext);
}

TEST_F(EncryptedRawAudioWriterTest, AClosedWriterRefusesAudioAndFinishesWithNone)
{
    auto writer = makeWriter();
    ASSERT_TRUE(test::awaitTask(writer->append(ramp(100))));
    test::awaitTask(writer->discard());
    EXPECT_FALSE(QFileInfo::exists(writer->temporaryPath()));

    const auto append = test::awaitTask(writer->append(ramp(10)));
    ASSERT_FALSE(append);
    EXPECT_EQ(append.error(), HistoryStorageError::unavailable);
    const auto finished = test::awaitTask(writer->finish());
    ASSERT_TRUE(finished);
    EXPECT_FALSE(finished.value());

    auto finishedTwice = makeWriter();
    ASSERT_TRUE(test::awaitTask(finishedTwice->append(ramp(10))));
    EXPECT_TRUE(test::awaitTask(finishedTwice->finish()).value());
    EXPECT_FALSE(test::awaitTask(finishedTwice->finish()).value());
}

// Magic and one whole chunk: what a writer that fails later must leave in its file.
constexpr qint64 oneSealedChunk = 8 + frameOverhead + EncryptedRawAudioWriter::chunkByteCount;

// A chunk write that stops part-way, as on a full disk: the writer fails for good, and
// its file is cut back to the last whole chunk, so the audio sealed before stays readable.
TEST_F(EncryptedRawAudioWriterTest, AChunkWriteThatStopsPartWayFailsTheWriterForGood)
{
    m_fileSystem->appendBudget = oneSealedChunk + 1000;
    auto writer = makeWriter();
    const QList<float> samples = ramp(2 * chunkSamples);
    const auto appended = test::awaitTask(writer->append(samples));
    ASSERT_FALSE(appended);
    EXPECT_EQ(appended.error(), HistoryFileError::fileSystem);
    EXPECT_EQ(QFileInfo(writer->temporaryPath()).size(), oneSealedChunk);

    // Later calls fail even where the disk would take the bytes now, and write nothing.
    m_fileSystem->appendBudget.reset();
    const auto appendedAgain = test::awaitTask(writer->append(ramp(10)));
    ASSERT_FALSE(appendedAgain);
    EXPECT_EQ(appendedAgain.error(), HistoryFileError::fileSystem);
    const auto finished = test::awaitTask(writer->finish());
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), HistoryFileError::fileSystem);

    const auto decoded = decode(writer->temporaryPath());
    ASSERT_EQ(decoded.chunks.size(), 1);
    ASSERT_TRUE(decoded.chunks[0].plaintext);
    QByteArray expected;
    for (float sample : samples.first(chunkSamples))
        expected += pcmOf({pcmSampleValue(sample)});
    EXPECT_EQ(*decoded.chunks[0].plaintext, expected);
    EXPECT_EQ(test::readBytes(writer->temporaryPath()).size(), oneSealedChunk);
}

TEST_F(EncryptedRawAudioWriterTest, ATerminatorThatStopsPartWayIsNeverWrittenAgain)
{
    m_fileSystem->appendBudget = oneSealedChunk + 2;
    auto writer = makeWriter();
    ASSERT_TRUE(test::awaitTask(writer->append(ramp(chunkSamples))));
    ASSERT_FALSE(test::awaitTask(writer->finish()));

    m_fileSystem->appendBudget.reset();
    ASSERT_FALSE(test::awaitTask(writer->finish()));
    EXPECT_EQ(QFileInfo(writer->temporaryPath()).size(), oneSealedChunk) << "no stray terminator bytes";
    const auto decoded = decode(writer->temporaryPath());
    ASSERT_EQ(decoded.chunks.size(), 1);
    EXPECT_TRUE(decoded.chunks[0].plaintext);
}

TEST_F(EncryptedRawAudioWriterTest, AFileThatCannotBeCreatedMakesNoWriter)
{
    m_fileSystem->failCreate = true;
    const auto writer = EncryptedRawAudioWriter::create(m_folder.path(), m_key, m_fileSystem);
    ASSERT_FALSE(writer);
    EXPECT_EQ(writer.error(), HistoryStorageError::unavailable);
    EXPECT_TRUE(QDir(m_folder.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

} // namespace
} // namespace quillvane
