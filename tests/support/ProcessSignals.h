#pragma once

#include <QProcess>

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillvane::testing {

// A process that has already ended reports id 0, and kill(0, …) would signal the
// whole test run, ctest and the test services with it.
inline void signalProcess(const QProcess& process, int signal)
{
    if (const qint64 id = process.processId(); id > 0)
        ::kill(pid_t(id), signal);
}

// A signal sent to a process lands on whichever thread the kernel picks, often a
// library's worker whose stack never passes through the executable. A crash test that
// inspects the executable's frames must strike the main thread, whose id is the process's.
inline void signalMainThread(const QProcess& process, int signal)
{
    if (const qint64 id = process.processId(); id > 0)
        ::syscall(SYS_tgkill, pid_t(id), pid_t(id), signal);
}

} // namespace quillvane::testing
