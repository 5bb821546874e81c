#include "log.h"

#include <cstdarg>
#include <cstdio>

namespace qvw {

void logError(const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "whisper: %s\n", line);
}

} // namespace qvw
