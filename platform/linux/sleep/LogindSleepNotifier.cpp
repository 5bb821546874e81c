#include "platform/linux/sleep/LogindSleepNotifier.h"

namespace quillvane {

LogindSleepNotifier::LogindSleepNotifier(QDBusConnection systemBus, QObject* parent)
    : WillSleepNotifier(parent)
{
    // Naming the service makes the bus match the sender: another peer sending the same
    // signal is not logind.
    m_isListening = systemBus.isConnected()
        && systemBus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                             this, SLOT(prepareForSleep(bool)));
}

void LogindSleepNotifier::prepareForSleep(bool isGoingToSleep)
{
    if (isGoingToSleep)
        emit willSleep();
}

} // namespace quillvane
