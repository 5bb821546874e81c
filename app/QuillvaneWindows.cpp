#include "app/QuillvaneWindows.h"

#include "core/DesktopSession.h"

#include "ui/AppServices.h"

#include "app/CommandLine.h"
#include "app/QuillvaneApp.h"
#include "app/StartupTiming.h"
#include "core/Bundle.h"
#include "diagnostics/DiagnosticsPrivacy.h"
#include "dictation/PTTController.h"
#include "engine/service/TranscriptionModel.h"
#include "lifecycle/QuillvaneApplicationDelegate.h"
#include "longform/LongFormCaptureController.h"
#include "platform/linux/accessibility/AtSpiAnnouncer.h"
#include "platform/linux/appearance/PortalAppearance.h"
#include "platform/linux/autostart/XdgAutostartEntry.h"
#include "platform/linux/clipboard/SessionClipboard.h"
#include "platform/linux/filechooser/DesktopFileChooser.h"
#include "platform/linux/notifications/FreedesktopNotifier.h"
#include "platform/linux/permissions/DesktopSwitch.h"
#include "platform/linux/wayland/LayerShellSurface.h"
#include "ui/Colors.h"
#include "ui/KeepsRunningNotice.h"
#include "ui/LongFormViewModel.h"
#include "ui/PTTCapsulePanelController.h"
#include "ui/PermissionsHelp.h"
#include "ui/PushToTalkViewModel.h"
#include "ui/QuillvaneNavigationState.h"
#include "ui/QuitConfirmation.h"
#include "ui/RootViewModel.h"
#include "ui/TrayStatusItem.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace quillvane {

QuillvaneWindows::QuillvaneWindows(QuillvaneApp& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_appearance(new PortalAppearance(
          QDBusConnection::sessionBus(),
          [] { return DesktopSwitch("org.gnome.desktop.a11y.interface", "high-contrast").value(); },
          this))
    , m_colors(new Colors(this))
    , m_fileChooser(new DesktopFileChooser(QDBusConnection::sessionBus(), this))
    , m_modelSetup(new ModelSetup(app.transcriptionModel(), app.modelLibrary(), app.modelDownloader(), *m_fileChooser,
                                  this))
    , m_services(new AppServices(app.transcriptionModel(), app.captureCoordinator(), app.historyStore(),
                                 app.pushToTalk(), app.terminator(), *m_modelSetup))
    , m_engine(new QQmlApplicationEngine(this))
    , m_clipboard(makeSessionClipboard())
    , m_announcer(std::make_unique<AtSpiAnnouncer>())
{
    // Qt 6.4 does not yet look for modules in the resources' /qt/qml, where our module's
    // qmldir (and so its QML-file types) lives.
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_services->setFeedback(&app.feedbackService(), &app.presentedSheets());
    m_services->setDiagnostics(&app.diagnostics());
    m_services->setRecognition(&app.recognitionSettings(), &app.textReplacements());
    m_services->setUpdater(&app.updater());
    m_services->setVersion(app.bundle().string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("—")));
    AppServices::install(m_services);
    m_colors->follow(*m_appearance);
    Colors::install(m_colors);
    if (PTTController* pushToTalk = app.pushToTalk())
        makeShell(*pushToTalk);
    // Coming back to the application is when permissions may have changed.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_mainWindow && m_shell)
            m_shell->applicationBecameActive();
    });
}

void QuillvaneWindows::makeShell(PTTController& pushToTalk)
{
    auto* navigation = new QuillvaneNavigationState(this);
    auto* pushToTalkView = new PushToTalkViewModel(pushToTalk, m_app.transcriptionModel(), m_app.captureCoordinator(),
                                                   this);
    m_shell = new RootViewModel(*navigation, pushToTalk, *pushToTalkView, m_app.longFormController(),
                                m_app.transcriptionModel(), m_app.captureCoordinator(), m_app.defaults(),
                                Bundle::main().string(QStringLiteral("CFBundleShortVersionString")),
                                DesktopSwitch::animations().value() == false, this);
    auto* help = new PermissionsHelp(pushToTalk.pushToTalkKey(), DesktopSession::current(),
                                     QCoreApplication::applicationFilePath(), this);
    connect(&pushToTalk, &PTTController::pushToTalkKeyChanged, help,
            [help, &pushToTalk] { help->setKey(pushToTalk.pushToTalkKey()); });
    pushToTalk.setPrivacySettings(help);
    m_services->setShell(m_shell, help);
    if (LongFormCaptureController* longForm = m_app.longFormController())
        m_services->setLongForm(new LongFormViewModel(*longForm, m_app.transcriptionModel(), *m_clipboard,
                                                      m_announcer.get(), m_shell->reducesMotion(),
                                                      std::chrono::seconds(3), this));
    m_loginItem = std::make_unique<XdgAutostartEntry>(
        XdgAutostartEntry::defaultFolder(), QGuiApplication::desktopFileName() + QStringLiteral(".desktop"),
        QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--") + QString::fromLatin1(startedAtLoginOption)});
    m_services->setStartAtLogin(new StartAtLogin(*m_loginItem, this));
    auto* quitConfirmation = new QuitConfirmation(pushToTalk, m_app.terminator(), this);
    m_services->setQuitConfirmation(quitConfirmation);
    m_app.delegate().setQuitQuestion(quitConfirmation);
    m_notifier = std::make_unique<FreedesktopNotifier>(QDBusConnection::sessionBus(), QStringLiteral("Quillvane"),
                                                       QGuiApplication::desktopFileName());
    m_keepsRunningNotice = new KeepsRunningNotice(m_app.defaults(), *m_notifier, this);
    m_services->setKeepsRunningNotice(m_keepsRunningNotice);
    m_tray = new TrayStatusItem(pushToTalk, m_app.transcriptionModel(), m_app.terminator(), this);
    if (m_shell->hasLongFormScreen()) {
        m_tray->setNewRecording([this] {
            m_shell->startLongForm();
            if (!showMainWindow())
                qWarning("The main window could not be shown.");
        });
    }
    pushToTalk.setStatusItem(m_tray);
}

void QuillvaneWindows::prepareCapsule()
{
    PTTController* pushToTalk = m_app.pushToTalk();
    if (m_capsule || !pushToTalk || !m_shell)
        return;
    // On Wayland a window of ours would be given the focus the dictation is for: the
    // capsule shows on a layer-shell surface, and where the compositor has none (GNOME)
    // not at all; the window, the tray and the screen reader still tell the outcome.
    if (DesktopSession::current().isWayland) {
        m_capsuleSurface = std::make_unique<LayerShellSurface>(QStringLiteral("quillvane-capsule"));
        if (!m_capsuleSurface->isOffered()) {
            m_capsuleSurface.reset();
            return;
        }
    }
    m_capsule = std::make_unique<PTTCapsulePanelController>(*m_engine, m_shell->reducesMotion());
    m_capsule->setSurface(m_capsuleSurface.get());
    pushToTalk->setCapsulePresenter(m_capsule.get());
}

QuillvaneWindows::~QuillvaneWindows()
{
    // The screens go before the services they show, the tray and the capsule before the
    // controller forgets them.
    if (m_tray)
        m_app.pushToTalk()->setStatusItem(nullptr);
    if (m_capsule) {
        m_app.pushToTalk()->setCapsulePresenter(nullptr);
        m_capsule.reset();
    }
    delete m_engine;
    Colors::install(nullptr);
    AppServices::install(nullptr);
    delete m_services;
}

bool QuillvaneWindows::showMainWindow()
{
    if (!loadMainWindow())
        return false;
    m_mainWindow->show();
    if (m_keepsRunningNotice)
        m_keepsRunningNotice->mainWindowShown();
    bringToFront();
    return true;
}

bool QuillvaneWindows::startInTray()
{
    if (!m_tray || !QSystemTrayIcon::isSystemTrayAvailable())
        return showMainWindow();
    if (!loadMainWindow())
        return false;
    // The capsule waits for no first frame of a window that is not shown.
    QTimer::singleShot(0, this, &QuillvaneWindows::prepareCapsule);
    return true;
}

bool QuillvaneWindows::loadMainWindow()
{
    if (!m_mainWindow) {
        m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Quillvane/qml/shell/MainWindow.qml")));
        const QList<QObject*> roots = m_engine->rootObjects();
        m_mainWindow = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
        if (!m_mainWindow) {
            qCritical("The main window could not be loaded.");
            return false;
        }
        logFirstFrame(*m_mainWindow);
        // By name: the signal's argument type is Qt Quick's private class.
        if (m_keepsRunningNotice)
            connect(m_mainWindow, SIGNAL(closing(QQuickCloseEvent*)), m_keepsRunningNotice, SLOT(mainWindowClosed()));
        // Made after the window's first frame, which it would otherwise delay, and long
        // before a person reaches for the key.
        connect(m_mainWindow, &QQuickWindow::frameSwapped, this, &QuillvaneWindows::prepareCapsule,
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        // Starts the model load, reads the permissions and installs the window actions,
        // which serves a second launch's request that waited for the window.
        m_shell->windowAppeared([this] {
            if (!showMainWindow())
                qWarning("The main window could not be shown.");
        });
        // The stored diagnostics choices apply with the primary's first window; a second
        // launch hands over without one, so it never sends or starts the crash client.
        if (m_app.isPrimary()) {
            m_app.startUpdater();
            m_app.diagnostics().activatePrimaryInstance();
        }
    }
    return true;
}

void QuillvaneWindows::bringToFront()
{
    if (!m_mainWindow || !m_mainWindow->isVisible())
        return;
    m_mainWindow->raise();
    m_mainWindow->requestActivate();
}

} // namespace quillvane
