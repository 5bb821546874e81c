#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

// Which screen the main window shows. Not kept across launches: every start is at
// the capture home.
class QuillvaneNavigationState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created once by the application")
    Q_PROPERTY(Destination destination READ destination WRITE setDestination NOTIFY destinationChanged)
    Q_PROPERTY(Destination longFormReturnDestination READ longFormReturnDestination
                   WRITE setLongFormReturnDestination NOTIFY longFormReturnDestinationChanged)

public:
    enum class Destination { capture, pushToTalk, history, settings, longForm };
    Q_ENUM(Destination)

    using QObject::QObject;

    static const char* titleKey(Destination destination);

    Destination destination() const { return m_destination; }
    void setDestination(Destination destination);
    Destination longFormReturnDestination() const { return m_longFormReturnDestination; }
    void setLongFormReturnDestination(Destination destination);

signals:
    void destinationChanged();
    void longFormReturnDestinationChanged();

private:
    Destination m_destination = Destination::capture;
    Destination m_longFormReturnDestination = Destination::capture;
};

} // namespace quillvane
