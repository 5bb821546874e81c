#include "dictation/CommandKeySource.h"

#include "core/Localization.h"
#include "core/MonotonicClock.h"
#include "core/UserDefaults.h"

namespace quillvane {

CommandKeySource::CommandKeySource(UserDefaults& defaults, QObject* parent)
    : PushToTalkKeySource(parent)
    , m_defaults(defaults)
{
}

bool CommandKeySource::hasAccess() const
{
    return m_defaults.boolValue(QString::fromLatin1(usedKey)) == true;
}

QCoro::Task<bool> CommandKeySource::requestAccess()
{
    if (!hasAccess() && state() != State::listening)
        setState(State::unavailable, localized("ptt.key_reason_no_command_binding"));
    co_return hasAccess();
}

void CommandKeySource::start()
{
    m_isStarted = true;
    if (hasAccess())
        setState(State::listening);
    else
        setState(State::unavailable, localized("ptt.key_reason_no_command_binding"));
}

void CommandKeySource::stop()
{
    m_isStarted = false;
    m_isDown = false;
    setState(State::stopped);
}

bool CommandKeySource::isAction(const QByteArray& action)
{
    return action == "press" || action == "release" || action == "toggle";
}

void CommandKeySource::markUsed()
{
    if (hasAccess())
        return;
    m_defaults.setBool(QString::fromLatin1(usedKey), true);
    emit accessChanged();
}

void CommandKeySource::receive(const QByteArray& action)
{
    markUsed();
    // A key that is off has no edges, and starts up again.
    if (!m_isStarted)
        return;
    // A binding that toggles (a desktop's shortcut runs on the press only) makes a key
    // pressed once to start and again to stop, and the key line says so.
    const QString howItWorks = action == "toggle" ? localized("ptt.key_reason_toggle") : QString();
    if (state() != State::listening || reason() != howItWorks)
        setState(State::listening, howItWorks);
    edge(action == "toggle" ? !m_isDown : action == "press");
}

void CommandKeySource::edge(bool isDown)
{
    if (isDown == m_isDown)
        return;
    m_isDown = isDown;
    emit keyChanged(isDown, monotonicNanoseconds());
}

} // namespace quillvane
