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

class TerminationGate {
public:
    virtual ~TerminationGate() = default;
    // True while an update installation waits for unresolved work.
    virtual bool refusesTermination() const = 0;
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

class PushToTalkLifecycle {
public:
    virtual ~PushToTalkLifecycle() = default;
    // Cancels a running capture, stops key listening and hides the capsule.
    virtual void tearDown() = 0;
    virtual void openFromStatusMenu() = 0;
};

} // namespace quillvane
