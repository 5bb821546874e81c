#pragma once

#include <QObject>

namespace quillvane {

// Tells, on the main thread, that the computer is about to sleep. A platform without
// such a notice simply never emits.
class WillSleepNotifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void willSleep();
};

} // namespace quillvane
