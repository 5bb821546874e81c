#pragma once

#include <cstddef>

namespace quillvane::crash {

// The in-process crash handler: on SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP or SIGABRT
// it writes one report (CrashReport.h) into the report folder, renames it into place,
// keeps the newest three, and lets the signal's default action end the process. Signal
// handlers belong to the whole process, so this is process-wide state.
class CrashHandler {
public:
    CrashHandler() = delete;

    static constexpr std::size_t keptReports = 3;
    static constexpr char reportSuffix[] = ".qvcrash";

    // Opens the folder (never through a symbolic link) and installs the handlers, with
    // an alternate stack for the calling thread. False, with nothing installed, when the
    // folder cannot be opened or a handler cannot be set.
    static bool install(const char* directory);
    // Puts back the handlers that were there before and closes the folder.
    static void uninstall();
    static bool isInstalled();

    // Gives the calling thread its own alternate signal stack, released when the thread
    // ends, so that a stack overflow on it can still be reported. Threads we start call
    // it; install() does it for its caller.
    static void prepareCurrentThread();
};

} // namespace quillvane::crash
