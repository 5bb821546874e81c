#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

// The sheets open over the application's windows. An open sheet holds what the user is
// in the middle of, so an update relaunch waits while there is one.
class PresentedSheets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created once by the application")
    Q_PROPERTY(bool any READ any NOTIFY anyChanged)

public:
    using QObject::QObject;

    bool any() const;
    Q_INVOKABLE void opened(QObject* sheet);
    // A sheet that is destroyed without closing counts as closed too.
    Q_INVOKABLE void closed(QObject* sheet);

signals:
    void anyChanged();

private:
    void prune();

    QList<QPointer<QObject>> m_sheets;
};

} // namespace quillvane
