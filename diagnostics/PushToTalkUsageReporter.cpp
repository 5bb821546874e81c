#include "diagnostics/PushToTalkUsageReporter.h"

#include "diagnostics/UsageTelemetry.h"

namespace quillvane {

namespace {

class ReportedAttempt : public PushToTalkUsageAttempt {
public:
    explicit ReportedAttempt(std::shared_ptr<UsageTelemetry::Attempt> attempt) : attempt(std::move(attempt)) {}
    const std::shared_ptr<UsageTelemetry::Attempt> attempt;
};

VoiceTaskUsageEvent::Outcome outcomeOf(PushToTalkUsageOutcome outcome)
{
    switch (outcome) {
    case PushToTalkUsageOutcome::success:
        return VoiceTaskUsageEvent::Outcome::success;
    case PushToTalkUsageOutcome::copyOnlyRecovery:
        return VoiceTaskUsageEvent::Outcome::copyOnlyRecovery;
    case PushToTalkUsageOutcome::canceled:
        return VoiceTaskUsageEvent::Outcome::canceled;
    case PushToTalkUsageOutcome::failed:
        return VoiceTaskUsageEvent::Outcome::failed;
    }
    Q_UNREACHABLE();
}

} // namespace

std::shared_ptr<PushToTalkUsageAttempt> PushToTalkUsageReporter::beginAttempt()
{
    auto attempt = m_telemetry.beginAttempt(VoiceTaskUsageEvent::Mode::pushToTalk);
    if (!attempt)
        return nullptr;
    return std::make_shared<ReportedAttempt>(std::move(attempt));
}

void PushToTalkUsageReporter::endAttempt(const std::shared_ptr<PushToTalkUsageAttempt>& attempt,
                                         PushToTalkUsageOutcome outcome)
{
    // Only attempts this reporter handed out can be ended.
    if (const auto* reported = dynamic_cast<const ReportedAttempt*>(attempt.get()))
        m_telemetry.endAttempt(reported->attempt, outcomeOf(outcome));
}

} // namespace quillvane
