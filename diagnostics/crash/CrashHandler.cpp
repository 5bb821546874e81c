#include "diagnostics/crash/CrashHandler.h"

#include "diagnostics/crash/CrashReport.h"
#include "diagnostics/crash/ExecutableImage.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>

// Everything reachable from handleCrash runs inside a signal handler, possibly on a
// corrupted heap or an overflowed stack: only system calls and our own formatting, no
// allocation, no locks, no stdio.

namespace quillvane::crash {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr std::size_t kSignalCount = std::size(kSignals);
// Room for the unwinder and the report buffer below.
constexpr std::size_t kAlternateStackSize = 128 * 1024;
constexpr int kCapturedFrames = int(maxFrames) + 32;
constexpr char kReportPrefix[] = "crash-";

struct HandlerState {
    std::atomic<bool> installed{false};
    int directory = -1;
    char buildId[129] = {};
    std::uintptr_t imageStart = 0;
    std::uintptr_t imageSize = 0;
    struct sigaction previous[kSignalCount] = {};
};

HandlerState state;
std::atomic<pid_t> reportingThread{0};

class AlternateStack {
public:
    AlternateStack()
    {
        void* memory = mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t stack = {};
        stack.ss_sp = memory;
        stack.ss_size = kAlternateStackSize;
        if (sigaltstack(&stack, nullptr) != 0) {
            munmap(memory, kAlternateStackSize);
            return;
        }
        m_memory = memory;
    }
    ~AlternateStack()
    {
        if (!m_memory)
            return;
        stack_t current = {};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == m_memory) {
            stack_t disabled = {};
            disabled.ss_flags = SS_DISABLE;
            sigaltstack(&disabled, nullptr);
        }
        munmap(m_memory, kAlternateStackSize);
    }
    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;

private:
    void* m_memory = nullptr;
};

thread_local std::unique_ptr<AlternateStack> threadStack;

std::uintptr_t interruptedAddress(void* context)
{
    const auto* machine = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return std::uintptr_t(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(machine->uc_mcontext.pc);
#else
    (void)machine;
    return 0;
#endif
}

bool isReportName(const char* name)
{
    const std::size_t length = strnlen(name, 256);
    const std::size_t suffix = sizeof CrashHandler::reportSuffix - 1;
    return length > suffix && std::strncmp(name, kReportPrefix, sizeof kReportPrefix - 1) == 0
        && std::strcmp(name + length - suffix, CrashHandler::reportSuffix) == 0;
}

// Deletes the oldest reports until there is room for one more among the kept ones.
// Names carry a zero-padded time, so the smallest name is the oldest report.
void makeRoomForReport(int directory)
{
    for (std::size_t round = 0; round < 16; ++round) {
        char oldest[256] = {};
        std::size_t count = 0;
        lseek(directory, 0, SEEK_SET);
        alignas(dirent64) char entries[4096];
        ssize_t filled;
        while ((filled = getdents64(directory, entries, sizeof entries)) > 0) {
            for (ssize_t offset = 0; offset < filled;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + offset);
                offset += entry->d_reclen;
                if (!isReportName(entry->d_name))
                    continue;
                ++count;
                if (oldest[0] == '\0' || std::strcmp(entry->d_name, oldest) < 0) {
                    const std::size_t length = strnlen(entry->d_name, sizeof oldest - 1);
                    std::memcpy(oldest, entry->d_name, length);
                    oldest[length] = '\0';
                }
            }
        }
        if (count < CrashHandler::keptReports)
            return;
        unlinkat(directory, oldest, 0);
    }
}

void appendNumber(char*& out, std::uint64_t value, int width)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int padding = count; padding < width; ++padding)
        *out++ = '0';
    while (count > 0)
        *out++ = digits[--count];
}

// crash-<seconds, 20 digits>-<nanoseconds, 9 digits>-<process id><suffix>
void reportName(char* out, const timespec& now, const char* suffix)
{
    std::memcpy(out, kReportPrefix, sizeof kReportPrefix - 1);
    out += sizeof kReportPrefix - 1;
    appendNumber(out, std::uint64_t(now.tv_sec), 20);
    *out++ = '-';
    appendNumber(out, std::uint64_t(now.tv_nsec), 9);
    *out++ = '-';
    appendNumber(out, std::uint64_t(getpid()), 0);
    std::strcpy(out, suffix);
}

bool writeAll(int descriptor, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

void writeReport(int signal, const siginfo_t* info, void* context)
{
    void* captured[kCapturedFrames];
    const int count = backtrace(captured, kCapturedFrames);
    // The trace starts inside this handler; the report starts where the signal struck.
    const std::uintptr_t struck = interruptedAddress(context);
    std::uintptr_t frames[kCapturedFrames];
    std::size_t frameCount = 0;
    bool reachedCrashSite = false;
    for (int index = 0; index < count; ++index) {
        const auto address = reinterpret_cast<std::uintptr_t>(captured[index]);
        reachedCrashSite = reachedCrashSite || address == struck;
        if (reachedCrashSite)
            frames[frameCount++] = address;
    }
    if (frameCount == 0 && struck != 0)
        frames[frameCount++] = struck;

    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    char report[8192];
    const std::size_t length = formatCrashReport({signal, info ? info->si_code : 0, std::int64_t(now.tv_sec),
                                                  state.buildId, state.imageStart, state.imageSize, frames, frameCount},
                                                 report, sizeof report);
    if (length == 0)
        return;

    const int directory = state.directory;
    makeRoomForReport(directory);
    char temporaryName[96];
    char finalName[96];
    reportName(temporaryName, now, ".tmp");
    reportName(finalName, now, CrashHandler::reportSuffix);
    const int file = openat(directory, temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0)
        return;
    const bool written = writeAll(file, report, length) && fsync(file) == 0;
    close(file);
    // Only a complete report appears under a report name.
    if (!written || renameat(directory, temporaryName, directory, finalName) != 0)
        unlinkat(directory, temporaryName, 0);
}

void handleCrash(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const pid_t self = gettid();
    pid_t reporter = 0;
    if (reportingThread.compare_exchange_strong(reporter, self)) {
        if (state.installed.load())
            writeReport(signal, info, context);
    } else if (reporter != self) {
        // Another thread is writing its report; its signal will end the process.
        for (;;)
            pause();
    }
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Blocked until this handler returns, then delivered with the default action: a
    // core dump and the exit status the system expects, also for signals sent by kill.
    raise(signal);
    errno = savedErrno;
}

} // namespace

bool CrashHandler::install(const char* directory)
{
    if (state.installed.load())
        return true;
    const int descriptor = open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return false;

    const ExecutableImage image = ExecutableImage::current();
    std::strncpy(state.buildId, image.buildId.c_str(), sizeof state.buildId - 1);
    state.imageStart = image.start;
    state.imageSize = image.size;
    state.directory = descriptor;
    // The unwinder is loaded on its first use, which may allocate: never in the handler.
    void* probe[1];
    backtrace(probe, 1);
    prepareCurrentThread();

    struct sigaction action = {};
    action.sa_sigaction = handleCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaddset(&action.sa_mask, signal);
    for (std::size_t index = 0; index < kSignalCount; ++index) {
        if (sigaction(kSignals[index], &action, &state.previous[index]) != 0) {
            for (std::size_t undo = 0; undo < index; ++undo)
                sigaction(kSignals[undo], &state.previous[undo], nullptr);
            close(descriptor);
            state.directory = -1;
            return false;
        }
    }
    state.installed.store(true);
    return true;
}

void CrashHandler::uninstall()
{
    if (!state.installed.exchange(false))
        return;
    for (std::size_t index = 0; index < kSignalCount; ++index)
        sigaction(kSignals[index], &state.previous[index], nullptr);
    close(state.directory);
    state.directory = -1;
}

bool CrashHandler::isInstalled()
{
    return state.installed.load();
}

void CrashHandler::prepareCurrentThread()
{
    if (!threadStack)
        threadStack = std::make_unique<AlternateStack>();
}

} // namespace quillvane::crash
