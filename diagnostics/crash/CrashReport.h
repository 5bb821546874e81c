#pragma once

#include "core/Result.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillvane::crash {

// What a crash leaves on disk, and nothing more: the signal and its code, when it
// happened, the executable's build id and image, and the frame addresses, innermost
// first. No paths, names, environment, memory, registers or fault address.
//
//   quillvane-crash-report 1
//   signal 11
//   code 1
//   time 1712345678
//   build-id 3f9c…         (lower-case hex, may be empty)
//   image-start 0x55d0c0000000
//   image-size 0x1a2b3c
//   frame 0x55d0c0012345   (0 to maxFrames lines)
//   end
struct CrashReport {
    int signal = 0;
    int code = 0;
    std::int64_t time = 0;
    QByteArray buildId;
    quint64 imageStart = 0;
    quint64 imageSize = 0;
    std::vector<quint64> frames;

    bool operator==(const CrashReport&) const = default;
};

inline constexpr std::size_t maxFrames = 128;
inline constexpr qsizetype maxReportBytes = 16 * 1024;

enum class CrashReportError { unreadable, tooLarge, unknownFormat, malformed, incomplete };

// A stored report is outside input: another program, or a crash in the middle of
// writing, may have left anything there.
Result<CrashReport, CrashReportError> parseCrashReport(const QByteArray& bytes);

// The fields as the crash handler has them, without allocating.
struct CrashReportFields {
    int signal;
    int code;
    std::int64_t time;
    const char* buildId;
    std::uintptr_t imageStart;
    std::uintptr_t imageSize;
    const std::uintptr_t* frames;
    std::size_t frameCount;
};

// Writes the report into buffer; the length, or 0 when it does not fit. Safe in a
// signal handler: no allocation, no locale, no library state.
std::size_t formatCrashReport(const CrashReportFields& fields, char* buffer, std::size_t capacity) noexcept;

} // namespace quillvane::crash
