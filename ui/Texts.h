#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

// Screens look up every visible text by key through this singleton.
class Texts : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString text(const QString& key) const;
};

} // namespace quillvane
