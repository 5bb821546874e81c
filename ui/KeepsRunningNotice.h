#pragma once

#include "core/DesktopNotifier.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

class UserDefaults;

// Closing the main window leaves the application running, which a person who expected
// it to quit is told once: by a desktop notification where the session has a
// notification server, otherwise by a line in the window when it opens next. Once said,
// never again, also after a restart.
class KeepsRunningNotice : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created once by the application")
    // The window's line; empty unless it is the way the notice is given.
    Q_PROPERTY(QString windowLine READ windowLine NOTIFY windowLineChanged)

public:
    static constexpr const char* saidKey = "shell.keepsRunningNoticeGiven";

    KeepsRunningNotice(UserDefaults& defaults, DesktopNotifier& notifier, QObject* parent = nullptr);

    QString windowLine() const { return m_windowLine; }

    void mainWindowShown();
    Q_INVOKABLE void dismissWindowLine();

public slots:
    // The user closed the main window; the application goes on.
    void mainWindowClosed();

signals:
    void windowLineChanged();

private:
    bool wasGiven() const;
    void markGiven();
    QCoro::Task<> notifyDesktop();

    UserDefaults& m_defaults;
    DesktopNotifier& m_notifier;
    bool m_isNotifying = false;
    bool m_lineWaits = false;
    QString m_windowLine;
};

} // namespace quillvane
