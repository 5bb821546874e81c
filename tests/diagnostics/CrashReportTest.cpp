#include "diagnostics/crash/CrashReport.h"

#include <gtest/gtest.h>

#include <climits>

using namespace quillvane::crash;

namespace {

QByteArray format(const CrashReportFields& fields)
{
    char buffer[8192];
    const std::size_t length = formatCrashReport(fields, buffer, sizeof buffer);
    return QByteArray(buffer, qsizetype(length));
}

const std::uintptr_t kFrames[] = {0x55d0c0012345, 0x7f0000001000, 0x55d0c0000010};

QByteArray validReport()
{
    return format({11, 1, 1712345678, "3f9c00aa", 0x55d0c0000000, 0x1a2b3c, kFrames, 3});
}

} // namespace

TEST(CrashReportTest, WhatTheHandlerWritesReadsBack)
{
    const auto report = parseCrashReport(validReport());
    ASSERT_TRUE(report.hasValue());
    EXPECT_EQ(report.value(), (CrashReport{11, 1, 1712345678, "3f9c00aa", 0x55d0c0000000, 0x1a2b3c,
                                           {0x55d0c0012345, 0x7f0000001000, 0x55d0c0000010}}));

    const auto extremes = parseCrashReport(format({64, INT_MIN, 0, "", 0, UINTPTR_MAX, kFrames, 0}));
    ASSERT_TRUE(extremes.hasValue());
    EXPECT_EQ(extremes.value().code, INT_MIN);
    EXPECT_EQ(extremes.value().imageSize, UINTPTR_MAX);
    EXPECT_TRUE(extremes.value().buildId.isEmpty());
    EXPECT_TRUE(extremes.value().frames.empty());
}

TEST(CrashReportTest, TheFormatterNeverOverrunsItsBuffer)
{
    std::vector<std::uintptr_t> many(400, 0x1234);
    char buffer[256];
    buffer[sizeof buffer - 1] = 'x';
    EXPECT_EQ(formatCrashReport({6, -6, 1, "ab", 1, 2, many.data(), many.size()}, buffer, sizeof buffer - 1), 0u);
    EXPECT_EQ(buffer[sizeof buffer - 1], 'x');

    // More frames than a report holds are cut at the limit, never written beyond it.
    char large[16384];
    const std::size_t length = formatCrashReport({6, -6, 1, "ab", 1, 2, many.data(), many.size()}, large, sizeof large);
    const auto report = parseCrashReport(QByteArray(large, qsizetype(length)));
    ASSERT_TRUE(report.hasValue());
    EXPECT_EQ(report.value().frames.size(), maxFrames);
}

TEST(CrashReportTest, AnythingElseIsRefusedWithItsReason)
{
    const QByteArray valid = validReport();
    auto replaced = [&](const char* from, const char* to) { return QByteArray(valid).replace(from, to); };
    QByteArray tooManyFrames = valid;
    tooManyFrames.replace("end\n", QByteArray("frame 0x1\n").repeated(int(maxFrames)) + "end\n");

    const std::pair<QByteArray, CrashReportError> cases[] = {
        {QByteArray(), CrashReportError::unknownFormat},
        {"quillvane-crash-report 2\n", CrashReportError::unknownFormat},
        {valid.left(valid.size() - 4), CrashReportError::incomplete},
        {valid.left(valid.size() - 1), CrashReportError::incomplete},
        {valid + "frame 0x1\n", CrashReportError::incomplete},
        {"quillvane-crash-report 1\nend\n", CrashReportError::incomplete},
        {replaced("signal 11", "signal 0"), CrashReportError::malformed},
        {replaced("signal 11", "signal 65"), CrashReportError::malformed},
        {replaced("signal 11", "signal +11"), CrashReportError::malformed},
        {replaced("signal 11", "signal 11 "), CrashReportError::malformed},
        {replaced("code 1", "code 99999999999"), CrashReportError::malformed},
        {replaced("time 1712345678", "time -1"), CrashReportError::malformed},
        {replaced("build-id 3f9c00aa", "build-id 3F9C00AA"), CrashReportError::malformed},
        {replaced("build-id 3f9c00aa", "build-id 3f9c00a"), CrashReportError::malformed},
        {replaced("build-id 3f9c00aa", "build-id /home/user"), CrashReportError::malformed},
        {replaced("image-start 0x55d0c0000000", "image-start 55d0c0000000"), CrashReportError::malformed},
        {replaced("image-size 0x1a2b3c", "image-size 0x"), CrashReportError::malformed},
        {replaced("frame 0x7f0000001000", "frame 0x17f0000001000ffff"), CrashReportError::malformed},
        {replaced("frame 0x7f0000001000", "frame 0x7F0000001000"), CrashReportError::malformed},
        {replaced("frame 0x7f0000001000", "register 0x7f0000001000"), CrashReportError::malformed},
        {replaced("code 1\n", ""), CrashReportError::malformed},
        {replaced("\n", "\r\n"), CrashReportError::unknownFormat},
        {tooManyFrames, CrashReportError::malformed},
        {valid + QByteArray(maxReportBytes, '\n'), CrashReportError::tooLarge},
    };
    for (const auto& [bytes, error] : cases) {
        SCOPED_TRACE(bytes.left(200).toStdString());
        const auto report = parseCrashReport(bytes);
        ASSERT_FALSE(report.hasValue());
        EXPECT_EQ(report.error(), error);
    }
}
