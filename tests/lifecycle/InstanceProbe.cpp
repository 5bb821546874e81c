// A copy of the application's lifecycle in a process of its own, so that the instance
// decision is tested between real processes:
//   instance_probe LOCK_DIRECTORY [hold|run]
// It takes the instance decision and prints it as
// "primary=<0|1> pid=<own> primaryPid=<pid or none>".
// hold: keeps running (and any lock it took) until its standard input closes.
// run: first waits for a line on standard input, so that a test can start several
// copies and let them decide together; then runs the lifecycle as the application
// does: a primary prints "activation" for every activation request it receives and
// quits when its standard input closes; a secondary hands over and quits.
#include "lifecycle/ActivationChannel.h"
#include "lifecycle/ApplicationTerminator.h"
#include "lifecycle/QuillvaneApplicationDelegate.h"
#include "lifecycle/QuillvaneInstanceCoordinator.h"
#include "platform/linux/processes/ProcRunningProcesses.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

const QString kIdentifier = QStringLiteral("app.quillvane.test");

void report(const quillvane::QuillvaneInstanceCoordinator& coordinator)
{
    const std::optional<qint32> primary = coordinator.primaryProcessIdentifier();
    std::printf("primary=%d pid=%d primaryPid=%s\n", coordinator.isPrimary() ? 1 : 0, ::getpid(),
                primary ? std::to_string(*primary).c_str() : "none");
    std::fflush(stdout);
}

void waitForLine()
{
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) == 1 && byte != '\n') {
    }
}

void waitForEndOfInput()
{
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
}

int runLifecycle(int argc, char* argv[], const QString& lockDirectory)
{
    QCoreApplication application(argc, argv);
    quillvane::ActivationChannel channel(lockDirectory);
    quillvane::QuillvaneApplicationDelegate delegate(channel);
    quillvane::ApplicationTerminator terminator(delegate);
    QObject::connect(&delegate, &quillvane::QuillvaneApplicationDelegate::activationRequested, [] {
        std::printf("activation\n");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            terminator.requestTermination();
        }
    });

    waitForLine();
    quillvane::ProcRunningProcesses processes;
    const auto coordinator =
        std::make_shared<quillvane::QuillvaneInstanceCoordinator>(kIdentifier, lockDirectory, processes);
    // A primary reports once it receives activation requests.
    delegate.attachInstanceCoordinator(coordinator);
    report(*coordinator);
    return application.exec();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: instance_probe LOCK_DIRECTORY [hold|run]\n");
        return 2;
    }
    const QString lockDirectory = QString::fromLocal8Bit(argv[1]);
    const char* mode = argc > 2 ? argv[2] : "";
    if (std::strcmp(mode, "run") == 0)
        return runLifecycle(argc, argv, lockDirectory);

    quillvane::ProcRunningProcesses processes;
    const quillvane::QuillvaneInstanceCoordinator coordinator(kIdentifier, lockDirectory, processes);
    report(coordinator);
    if (std::strcmp(mode, "hold") == 0)
        waitForEndOfInput();
    return 0;
}
