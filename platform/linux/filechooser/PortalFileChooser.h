#pragma once

#include "core/FileChooser.h"

#include <QDBusConnection>
#include <QObject>

namespace quillvane {

// The desktop portal's file chooser (org.freedesktop.portal.FileChooser): the desktop's
// own dialog, which also reaches files outside a sandbox.
class PortalFileChooser : public QObject, public FileChooser {
    Q_OBJECT

public:
    explicit PortalFileChooser(QDBusConnection bus, QObject* parent = nullptr);

    // Whether a portal on the bus offers the file chooser now.
    QCoro::Task<bool> isOffered();
    QCoro::Task<Result<QString, FileChoiceError>> chooseFileToOpen(FileChoiceRequest request, QWindow* parent) override;

private:
    QString requestPath(const QString& token) const;

    QDBusConnection m_bus;
    int m_tokenCounter = 0;
};

} // namespace quillvane
