#pragma once

#include <memory>

namespace quillvane {

// One reported dictation of the usage statistics. Opaque here: the statistics side
// knows whether its end was reported.
class PushToTalkUsageAttempt {
public:
    virtual ~PushToTalkUsageAttempt() = default;
};

enum class PushToTalkUsageOutcome { success, copyOnlyRecovery, canceled, failed };

// The usage statistics as push-to-talk reports to them; every call may be a silent
// no-op while the user has not opted in.
class PushToTalkUsage {
public:
    virtual ~PushToTalkUsage() = default;
    // None when the start was not sent: nothing is reported at the end then.
    virtual std::shared_ptr<PushToTalkUsageAttempt> beginAttempt() = 0;
    // Reports the end once; a second end of the same attempt sends nothing.
    virtual void endAttempt(const std::shared_ptr<PushToTalkUsageAttempt>& attempt,
                            PushToTalkUsageOutcome outcome) = 0;
};

} // namespace quillvane
