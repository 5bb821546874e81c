#include "platform/linux/filechooser/WidgetFileChooser.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPointer>
#include <QWindow>

namespace quillvane {

WidgetFileChooser::~WidgetFileChooser()
{
    delete m_dialog;
}

QCoro::Task<Result<QString, FileChoiceError>> WidgetFileChooser::chooseFileToOpen(FileChoiceRequest request,
                                                                                 QWindow* parent)
{
    QPointer<WidgetFileChooser> self(this);
    auto* dialog = new QFileDialog(nullptr, request.title);
    m_dialog = dialog;
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("%1 (%2)").arg(request.filterName, request.patterns.join(QLatin1Char(' '))));
    if (parent) {
        // Attached to the asking window, which the window manager then keeps it over.
        dialog->winId();
        dialog->windowHandle()->setTransientParent(parent);
        dialog->setWindowModality(Qt::WindowModal);
    }
    dialog->open();
    const int outcome = co_await qCoro(dialog, &QDialog::finished);
    // The dialog is read and then let go here rather than deleted on close: the signal
    // resumes this later, after a deletion on close would have happened.
    if (!self || !m_dialog)
        co_return FileChoiceError::cancelled;
    const QStringList chosen = m_dialog->selectedFiles();
    m_dialog->deleteLater();
    if (outcome != QDialog::Accepted || chosen.isEmpty())
        co_return FileChoiceError::cancelled;
    co_return chosen.constFirst();
}

} // namespace quillvane
