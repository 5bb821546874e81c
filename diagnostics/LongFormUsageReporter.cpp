#include "diagnostics/LongFormUsageReporter.h"

namespace quillvane {

QUuid LongFormUsageReporter::beginLongFormAttempt()
{
    m_current = m_telemetry.beginAttempt(VoiceTaskUsageEvent::Mode::longForm);
    m_currentId = m_current ? QUuid::createUuid() : QUuid();
    return m_currentId;
}

void LongFormUsageReporter::endLongFormAttempt(const QUuid& attempt, const LongFormUsageOutcome& outcome)
{
    if (!m_current || attempt.isNull() || attempt != m_currentId)
        return;
    m_telemetry.endAttempt(m_current, VoiceTaskUsageOutcome::longForm(outcome.canceled, outcome.hasTranscript,
                                                                      outcome.isSaved, outcome.isPartial));
    m_current.reset();
    m_currentId = QUuid();
}

} // namespace quillvane
