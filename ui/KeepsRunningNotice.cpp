#include "ui/KeepsRunningNotice.h"

#include "core/Localization.h"
#include "core/UserDefaults.h"

#include <QPointer>

namespace quillvane {

KeepsRunningNotice::KeepsRunningNotice(UserDefaults& defaults, DesktopNotifier& notifier, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_notifier(notifier)
{
}

bool KeepsRunningNotice::wasGiven() const
{
    return m_defaults.boolValue(QString::fromLatin1(saidKey)).value_or(false);
}

void KeepsRunningNotice::markGiven()
{
    m_defaults.setBool(QString::fromLatin1(saidKey), true);
}

void KeepsRunningNotice::mainWindowClosed()
{
    if (!m_windowLine.isEmpty())
        dismissWindowLine();
    if (wasGiven() || m_isNotifying || m_lineWaits)
        return;
    notifyDesktop();
}

QCoro::Task<> KeepsRunningNotice::notifyDesktop()
{
    QPointer<KeepsRunningNotice> self(this);
    m_isNotifying = true;
    QCoro::Task<bool> notifying =
        m_notifier.notify(localized("shell.keeps_running_title"), localized("shell.keeps_running_detail"));
    const bool delivered = co_await notifying;
    if (!self)
        co_return;
    m_isNotifying = false;
    if (delivered)
        markGiven();
    else
        m_lineWaits = true;
}

void KeepsRunningNotice::mainWindowShown()
{
    if (!m_lineWaits)
        return;
    m_lineWaits = false;
    m_windowLine = localized("shell.keeps_running_detail");
    markGiven();
    emit windowLineChanged();
}

void KeepsRunningNotice::dismissWindowLine()
{
    if (m_windowLine.isEmpty())
        return;
    m_windowLine.clear();
    emit windowLineChanged();
}

} // namespace quillvane
