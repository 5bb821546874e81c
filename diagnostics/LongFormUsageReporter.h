#pragma once

#include "diagnostics/UsageTelemetry.h"
#include "longform/LongFormUsageTelemetry.h"

#include <memory>

namespace quillvane {

// Long-form recording's usage interface on the process's one usage sender: recordings
// are reported as "long_form" voice tasks. The controller keeps only an id; one
// recording runs at a time, so a new start drops the previous attempt unended.
class LongFormUsageReporter : public LongFormUsageTelemetry {
public:
    explicit LongFormUsageReporter(UsageTelemetry& telemetry) : m_telemetry(telemetry) {}

    QUuid beginLongFormAttempt() override;
    void endLongFormAttempt(const QUuid& attempt, const LongFormUsageOutcome& outcome) override;

private:
    UsageTelemetry& m_telemetry;
    QUuid m_currentId;
    std::shared_ptr<UsageTelemetry::Attempt> m_current;
};

} // namespace quillvane
