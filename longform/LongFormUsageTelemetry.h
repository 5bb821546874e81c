#pragma once

#include <QUuid>

namespace quillvane {

// How a long-form recording ended, for usage statistics.
struct LongFormUsageOutcome {
    bool canceled = false;
    bool hasTranscript = false;
    bool isSaved = false;
    bool isPartial = false;

    bool operator==(const LongFormUsageOutcome&) const = default;
};

// The usage events of long-form recordings; an attempt is reported at most once.
class LongFormUsageTelemetry {
public:
    virtual ~LongFormUsageTelemetry() = default;
    virtual QUuid beginLongFormAttempt() = 0;
    virtual void endLongFormAttempt(const QUuid& attempt, const LongFormUsageOutcome& outcome) = 0;
};

} // namespace quillvane
