#pragma once

#include "platform/linux/filechooser/PortalFileChooser.h"
#include "platform/linux/filechooser/WidgetFileChooser.h"

namespace quillvane {

// The desktop portal's chooser where the session has one that offers it, Qt's file
// dialog where it has none or the portal fails to show its dialog.
class DesktopFileChooser : public QObject, public FileChooser {
    Q_OBJECT

public:
    explicit DesktopFileChooser(QDBusConnection bus, QObject* parent = nullptr);

    QCoro::Task<Result<QString, FileChoiceError>> chooseFileToOpen(FileChoiceRequest request, QWindow* parent) override;

private:
    PortalFileChooser* m_portal;
    WidgetFileChooser* m_widgets;
};

} // namespace quillvane
