#pragma once

#include "dictation/PTTStatusItem.h"
#include "ui/StatusMenu.h"

#include <QObject>

#include <functional>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace quillvane {

class ApplicationTerminator;
class PTTController;
class TranscriptionModel;

// The tray icon of the primary instance: the mark, the dictation's state as tooltip,
// and its menu. The one menu is refilled in place on every refresh, so a menu the
// user holds open changes under the pointer instead of vanishing. Without a tray on
// the desktop nothing shows and nothing fails; the window stays reachable by
// launching again.
class TrayStatusItem : public QObject, public PTTStatusItem {
    Q_OBJECT

public:
    TrayStatusItem(PTTController& controller, TranscriptionModel& model, ApplicationTerminator& terminator,
                   QObject* parent = nullptr);
    ~TrayStatusItem() override;

    // What the menu's New Recording does; without it the menu offers none.
    void setNewRecording(std::function<void()> start);

    void refresh() override;
    QMenu* menu() const { return m_menu; }
    QString toolTip() const;

private:
    void perform(int action);

    PTTController& m_controller;
    TranscriptionModel& m_model;
    ApplicationTerminator& m_terminator;
    std::function<void()> m_newRecording;
    QMenu* m_menu;
    // What the menu shows now.
    std::vector<StatusMenuEntry> m_entries;
    QSystemTrayIcon* m_icon;
};

} // namespace quillvane
