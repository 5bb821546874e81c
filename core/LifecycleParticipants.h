#pragma once

#include <QCoro/QCoroTask>

namespace quillvane {

// What the application delegate needs of each long-lived service at activation and
// quit time. Each service implements its own slice; the delegate holds them weakly.

class UsageStatisticsSwitch {
public:
    virtual ~UsageStatisticsSwitch() = default;
    // Stops usage sending for good: cancels the network session, forgets pending sends.
    virtual void stopUsageStatistics() = 0;
};

// Who asked the application to quit: the user (the Quit command), or the system
// (SIGTERM at logout or shutdown, SIGINT), which is never refused.
enum class QuitOrigin { user, system };

class TerminationGate {
public:
    virtual ~TerminationGate() = default;
    // Asked when the user quits; false cancels the quit while an update installation
    // waits for unresolved work. Allowing may prepare the installation for the quit.
    virtual bool shouldAllowTermination() = 0;
    // The system quits: nothing is refused and nothing is installed.
    virtual void systemWillTerminate() = 0;
};

class EngineShutdown {
public:
    virtual ~EngineShutdown() = default;
    virtual QCoro::Task<> shutdown() = 0;
};

class LongFormTermination {
public:
    virtual ~LongFormTermination() = default;
    // Stops a running or paused recording and waits for its transcription to end.
    virtual QCoro::Task<> prepareForTermination() = 0;
};

// Asked before a quit the user started, so that what the quit would lose for good is
// named first.
class QuitQuestion {
public:
    virtual ~QuitQuestion() = default;
    // True when it asked the user; that quit stops, and the answer starts a new one.
    virtual bool asksBeforeQuit() = 0;
};

class PushToTalkLifecycle {
public:
    virtual ~PushToTalkLifecycle() = default;
    // Cancels a running capture, stops key listening and hides the capsule.
    virtual void tearDown() = 0;
    virtual void openFromStatusMenu() = 0;
};

} // namespace quillvane
