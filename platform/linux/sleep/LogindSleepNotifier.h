#pragma once

#include "longform/WillSleepNotifier.h"

#include <QDBusConnection>

namespace quillvane {

// logind's PrepareForSleep(true) on the system bus, taken only from the peer that owns
// org.freedesktop.login1. Without a system bus there is no notice, which is no failure.
class LogindSleepNotifier final : public WillSleepNotifier {
    Q_OBJECT

public:
    explicit LogindSleepNotifier(QDBusConnection systemBus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    bool isListening() const { return m_isListening; }

private slots:
    void prepareForSleep(bool isGoingToSleep);

private:
    bool m_isListening = false;
};

} // namespace quillvane
