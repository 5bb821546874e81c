#include "platform/linux/filechooser/PortalFileChooser.h"

#include "platform/linux/portal/DesktopPortal.h"
#include "platform/linux/portal/PortalRequest.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <QWindow>

namespace {

// One filter as the portal takes it, "a(sa(us))": its name and its patterns, each with
// its kind (0 a glob, 1 a MIME type).
struct PortalFilterPattern {
    uint kind = 0;
    QString pattern;
};
struct PortalFilter {
    QString name;
    QList<PortalFilterPattern> patterns;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilterPattern& pattern)
{
    argument.beginStructure();
    argument << pattern.kind << pattern.pattern;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilterPattern& pattern)
{
    argument.beginStructure();
    argument >> pattern.kind >> pattern.pattern;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilter& filter)
{
    argument.beginStructure();
    argument << filter.name << filter.patterns;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilter& filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.patterns;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(PortalFilterPattern)
Q_DECLARE_METATYPE(PortalFilter)

namespace quillvane {

namespace {

const QString kInterface = QStringLiteral("org.freedesktop.portal.FileChooser");
// A portal started by the question may take a while on a loaded machine.
constexpr std::chrono::seconds kCallTimeout(25);

// The portal places its dialog over the asking window when it knows the window.
QString parentWindow(QWindow* parent)
{
    if (!parent || QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return QStringLiteral("x11:%1").arg(parent->winId(), 0, 16);
}

QList<PortalFilter> filters(const FileChoiceRequest& request)
{
    PortalFilter filter{request.filterName, {}};
    for (const QString& pattern : request.patterns)
        filter.patterns.append({0, pattern});
    return {filter};
}

} // namespace

PortalFileChooser::PortalFileChooser(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    qDBusRegisterMetaType<PortalFilterPattern>();
    qDBusRegisterMetaType<QList<PortalFilterPattern>>();
    qDBusRegisterMetaType<PortalFilter>();
    qDBusRegisterMetaType<QList<PortalFilter>>();
}

QCoro::Task<bool> PortalFileChooser::isOffered()
{
    // A portal without a backend for files has no FileChooser interface, and so no version.
    QDBusMessage ask = QDBusMessage::createMethodCall(desktopPortalService, desktopPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    ask << kInterface << QStringLiteral("version");
    QDBusPendingCall pending = m_bus.asyncCall(ask, int(std::chrono::milliseconds(kCallTimeout).count()));
    co_await pending;
    co_return !pending.isError();
}

QCoro::Task<Result<QString, FileChoiceError>> PortalFileChooser::chooseFileToOpen(FileChoiceRequest request,
                                                                                 QWindow* parent)
{
    QPointer<PortalFileChooser> self(this);
    QCoro::Task<bool> asking = isOffered();
    if (!co_await asking || !self)
        co_return FileChoiceError::failed;
    const QString token = QStringLiteral("quillvane_file%1").arg(++m_tokenCounter);
    QDBusMessage call = QDBusMessage::createMethodCall(desktopPortalService, desktopPortalPath, kInterface, QStringLiteral("OpenFile"));
    call << parentWindow(parent) << request.title
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("modal"), true},
                        {QStringLiteral("filters"), QVariant::fromValue(filters(request))}};
    QCoro::Task<std::unique_ptr<PortalRequest>> sending = PortalRequest::send(m_bus, call, token, kCallTimeout);
    const std::unique_ptr<PortalRequest> answer = co_await sending;
    if (!self || !answer)
        co_return FileChoiceError::failed;
    QCoro::Task<> answering = answer->waitForAnswer();
    co_await answering;
    if (answer->response() == 1)
        co_return FileChoiceError::cancelled;
    const QStringList uris = answer->results().value(QStringLiteral("uris")).toStringList();
    const QString path = uris.isEmpty() ? QString() : QUrl(uris.constFirst()).toLocalFile();
    if (answer->response() != 0 || path.isEmpty())
        co_return FileChoiceError::failed;
    co_return path;
}

} // namespace quillvane
