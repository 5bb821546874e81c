#include "platform/linux/filechooser/DesktopFileChooser.h"

#include <QPointer>
#include <QWindow>

namespace quillvane {

DesktopFileChooser::DesktopFileChooser(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_portal(new PortalFileChooser(std::move(bus), this))
    , m_widgets(new WidgetFileChooser(this))
{
}

QCoro::Task<Result<QString, FileChoiceError>> DesktopFileChooser::chooseFileToOpen(FileChoiceRequest request,
                                                                                  QWindow* parent)
{
    QPointer<DesktopFileChooser> self(this);
    QPointer<QWindow> asking(parent);
    QCoro::Task<Result<QString, FileChoiceError>> portal = m_portal->chooseFileToOpen(request, parent);
    Result<QString, FileChoiceError> chosen = co_await portal;
    if (chosen || chosen.error() == FileChoiceError::cancelled || !self)
        co_return chosen;
    QCoro::Task<Result<QString, FileChoiceError>> widgets = m_widgets->chooseFileToOpen(request, asking);
    co_return co_await widgets;
}

} // namespace quillvane
