#include "ui/QuitConfirmation.h"

#include "core/Localization.h"
#include "dictation/PTTController.h"
#include "lifecycle/ApplicationTerminator.h"

namespace quillvane {

QuitConfirmation::QuitConfirmation(PTTController& pushToTalk, ApplicationTerminator& terminator, QObject* parent)
    : QObject(parent)
    , m_pushToTalk(pushToTalk)
    , m_terminator(terminator)
{
}

QString QuitConfirmation::message() const
{
    return m_keptTexts == 1 ? localized("shell.quit_kept_text_one")
                            : localized("shell.quit_kept_text_many").arg(m_keptTexts);
}

bool QuitConfirmation::asksBeforeQuit()
{
    const int keptTexts = m_pushToTalk.keptTextCount();
    if (m_isAnswered || keptTexts == 0)
        return false;
    setAsking(true, keptTexts);
    return true;
}

void QuitConfirmation::quitAnyway()
{
    if (!m_isAsking)
        return;
    setAsking(false, m_keptTexts);
    // Only for this quit: one the updater refuses leaves the next quit to ask again.
    m_isAnswered = true;
    m_terminator.requestTermination();
    m_isAnswered = false;
}

void QuitConfirmation::keepRunning()
{
    setAsking(false, m_keptTexts);
}

void QuitConfirmation::setAsking(bool asking, int keptTexts)
{
    if (asking == m_isAsking && keptTexts == m_keptTexts)
        return;
    m_isAsking = asking;
    m_keptTexts = keptTexts;
    emit changed();
}

} // namespace quillvane
