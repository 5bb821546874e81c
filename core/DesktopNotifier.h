#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace quillvane {

// The desktop's notifications: a short message shown outside the application's windows.
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;

    // True when a notification server took the message; false where the session has none.
    virtual QCoro::Task<bool> notify(QString title, QString body) = 0;
};

} // namespace quillvane
