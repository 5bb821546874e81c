#include "diagnostics/crash/CrashReport.h"

#include <cstdint>
#include <cstdlib>

using namespace quillvane::crash;

// A stored crash report is outside input. Whatever reads must format to exactly what
// the crash handler would have written, and read back to the same report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto report = parseCrashReport(bytes);
    if (!report)
        return 0;
    const CrashReport& read = report.value();
    std::vector<std::uintptr_t> frames(read.frames.begin(), read.frames.end());
    char buffer[maxReportBytes];
    const std::size_t length = formatCrashReport({read.signal, read.code, read.time, read.buildId.constData(),
                                                  std::uintptr_t(read.imageStart), std::uintptr_t(read.imageSize),
                                                  frames.data(), frames.size()},
                                                 buffer, sizeof buffer);
    if (length == 0)
        std::abort();
    const QByteArray written(buffer, qsizetype(length));
    const auto again = parseCrashReport(written);
    if (!again || !(again.value() == read))
        std::abort();
    return 0;
}
