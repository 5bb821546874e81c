#include "lifecycle/ApplicationTerminator.h"

#include "lifecycle/QuillvaneApplicationDelegate.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quillvane {

namespace {

int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: the main thread reads the byte.
void forwardSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

ApplicationTerminator::ApplicationTerminator(QuillvaneApplicationDelegate& delegate, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
{
    connect(&m_delegate, &QuillvaneApplicationDelegate::terminationRequested, this,
            [this] { requestTermination(QuitOrigin::user); });
    connect(&m_delegate, &QuillvaneApplicationDelegate::terminationReplied, this, [this](bool shouldTerminate) {
        if (shouldTerminate)
            terminate();
    });
}

ApplicationTerminator::~ApplicationTerminator()
{
    if (signalPipe[0] < 0)
        return;
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

void ApplicationTerminator::watchTerminationSignals()
{
    if (signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char byte;
        [[maybe_unused]] const ssize_t count = ::read(signalPipe[1], &byte, 1);
        requestTermination(QuitOrigin::system);
    });
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void ApplicationTerminator::requestTermination(QuitOrigin origin)
{
    switch (m_delegate.applicationShouldTerminate(origin)) {
    case QuillvaneApplicationDelegate::TerminateReply::now:
        terminate();
        break;
    case QuillvaneApplicationDelegate::TerminateReply::cancel:
    case QuillvaneApplicationDelegate::TerminateReply::later:
        break;
    }
}

void ApplicationTerminator::terminate()
{
    if (m_hasTerminated)
        return;
    m_hasTerminated = true;
    m_delegate.applicationWillTerminate();
    QCoreApplication::quit();
}

} // namespace quillvane
