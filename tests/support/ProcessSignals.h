#pragma once

#include <QProcess>

#include <csignal>

namespace quillvane::testing {

// A process that has already ended reports id 0, and kill(0, …) would signal the
// whole test run, ctest and the test services with it.
inline void signalProcess(const QProcess& process, int signal)
{
    if (const qint64 id = process.processId(); id > 0)
        ::kill(pid_t(id), signal);
}

} // namespace quillvane::testing
