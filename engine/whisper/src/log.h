#pragma once

namespace qvw {

// Writes one diagnostic line, prefixed with the library name, on stderr.
void logError(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace qvw
