#pragma once

#include "core/FileChooser.h"

#include <QObject>
#include <QPointer>

class QFileDialog;

namespace quillvane {

// Qt's file dialog: the platform theme's native one where the desktop has a theme, Qt's
// own widgets otherwise, which need no module beyond Qt Widgets. Opened without a
// nested event loop.
class WidgetFileChooser : public QObject, public FileChooser {
    Q_OBJECT

public:
    using QObject::QObject;
    ~WidgetFileChooser() override;

    QCoro::Task<Result<QString, FileChoiceError>> chooseFileToOpen(FileChoiceRequest request, QWindow* parent) override;

private:
    // The one open, which goes with the chooser.
    QPointer<QFileDialog> m_dialog;
};

} // namespace quillvane
