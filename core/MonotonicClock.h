#pragma once

#include <QtGlobal>

#include <ctime>

namespace quillvane {

// CLOCK_MONOTONIC in nanoseconds: the one clock of key edges and audio arrival
// times, so that the two can be compared.
inline qint64 monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace quillvane
