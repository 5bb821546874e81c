#pragma once

#include "dictation/PushToTalkUsage.h"

namespace quillvane {

class UsageTelemetry;

// Push-to-talk's usage interface on the process's one usage sender: dictations are
// reported as "ptt" voice tasks.
class PushToTalkUsageReporter : public PushToTalkUsage {
public:
    explicit PushToTalkUsageReporter(UsageTelemetry& telemetry) : m_telemetry(telemetry) {}

    std::shared_ptr<PushToTalkUsageAttempt> beginAttempt() override;
    void endAttempt(const std::shared_ptr<PushToTalkUsageAttempt>& attempt, PushToTalkUsageOutcome outcome) override;

private:
    UsageTelemetry& m_telemetry;
};

} // namespace quillvane
