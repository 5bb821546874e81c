#include "ui/TrayStatusItem.h"

#include "core/Localization.h"
#include "dictation/PTTController.h"
#include "engine/service/TranscriptionModel.h"
#include "lifecycle/ApplicationTerminator.h"
#include "ui/BrandMark.h"
#include "ui/StatusMenu.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace quillvane {

TrayStatusItem::TrayStatusItem(PTTController& controller, TranscriptionModel& model, ApplicationTerminator& terminator,
                               QObject* parent)
    : QObject(parent)
    , m_controller(controller)
    , m_model(model)
    , m_terminator(terminator)
    , m_menu(new QMenu)
    , m_icon(new QSystemTrayIcon(this))
{
    // Panels draw tray icons on their own background, dark or light: the mark's ink
    // reads on both better than the accent.
    m_icon->setIcon(brandMarkIcon(18, QColor(0x5C, 0x69, 0x61)));
    m_menu->setAccessibleName(localized("ptt.menu_quillvane"));
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_controller.openFromStatusMenu();
    });
    refresh();
    // Without a tray nothing shows; Qt puts the icon in a tray that appears later.
    m_icon->show();
}

TrayStatusItem::~TrayStatusItem()
{
    delete m_menu;
}

QString TrayStatusItem::toolTip() const
{
    return localized(statusTitleKey(StatusMenuFacts::read(m_controller, m_model)));
}

void TrayStatusItem::setNewRecording(std::function<void()> start)
{
    m_newRecording = std::move(start);
    refresh();
}

void TrayStatusItem::refresh()
{
    StatusMenuFacts facts = StatusMenuFacts::read(m_controller, m_model);
    facts.canStartRecording = bool(m_newRecording);
    m_icon->setToolTip(localized(statusTitleKey(facts)));
    // The same items stay the same actions: a panel that shows the menu clicks them by
    // the ids it read, which a rebuilt menu would no longer know.
    std::vector<StatusMenuEntry> entries = buildStatusMenu(facts);
    if (entries == m_entries && !m_menu->isEmpty())
        return;
    m_entries = std::move(entries);
    m_menu->clear();
    for (const StatusMenuEntry& entry : m_entries) {
        if (entry.kind == StatusMenuEntry::Kind::separator) {
            m_menu->addSeparator();
            continue;
        }
        QAction* item = m_menu->addAction(localized(entry.titleKey));
        item->setEnabled(entry.kind == StatusMenuEntry::Kind::action);
        if (entry.escapeShortcut)
            item->setShortcut(QKeySequence(Qt::Key_Escape));
        const int action = static_cast<int>(entry.action);
        connect(item, &QAction::triggered, this, [this, action] { perform(action); });
    }
}

void TrayStatusItem::perform(int action)
{
    // A click closes the menu; a screen reader's press only triggers the item and would
    // leave the menu open over the window it brings.
    m_menu->hide();
    // Run after the menu has closed and its actions are no longer in use: some of
    // these refresh the item, which refills the menu.
    QMetaObject::invokeMethod(
        this,
        [this, action] {
            switch (static_cast<StatusMenuAction>(action)) {
            case StatusMenuAction::none:
                return;
            case StatusMenuAction::cancel:
                m_controller.cancel();
                return;
            case StatusMenuAction::done:
                m_controller.done();
                return;
            case StatusMenuAction::saveToHistory:
                m_controller.saveToHistory();
                return;
            case StatusMenuAction::openWindow:
                m_controller.openFromStatusMenu();
                return;
            case StatusMenuAction::newRecording:
                if (m_newRecording)
                    m_newRecording();
                return;
            case StatusMenuAction::openSettings:
                m_controller.openSettingsFromStatusMenu();
                return;
            case StatusMenuAction::quit:
                m_terminator.requestTermination();
                return;
            }
        },
        Qt::QueuedConnection);
}

} // namespace quillvane
