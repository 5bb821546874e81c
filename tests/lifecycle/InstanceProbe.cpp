// Takes the instance decision in its own process, prints it as
// "primary=<0|1> pid=<own> primaryPid=<pid or none>" and, with "hold", keeps running
// (and any lock it took) until its standard input closes.
#include "lifecycle/QuillvaneInstanceCoordinator.h"
#include "platform/linux/processes/ProcRunningProcesses.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: instance_probe LOCK_DIRECTORY [hold]\n");
        return 2;
    }
    quillvane::ProcRunningProcesses processes;
    const quillvane::QuillvaneInstanceCoordinator coordinator(QStringLiteral("app.quillvane.test"),
                                                              QString::fromLocal8Bit(argv[1]), processes);
    const std::optional<qint32> primary = coordinator.primaryProcessIdentifier();
    std::printf("primary=%d pid=%d primaryPid=%s\n", coordinator.isPrimary() ? 1 : 0, ::getpid(),
                primary ? std::to_string(*primary).c_str() : "none");
    std::fflush(stdout);
    if (argc > 2 && std::strcmp(argv[2], "hold") == 0) {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
    }
    return 0;
}
