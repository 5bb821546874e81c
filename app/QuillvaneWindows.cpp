#include "app/QuillvaneWindows.h"

#include "ui/AppServices.h"

#include "app/QuillvaneApp.h"
#include "core/Bundle.h"
#include "diagnostics/DiagnosticsPrivacy.h"
#include "dictation/PTTController.h"
#include "engine/service/TranscriptionModel.h"
#include "lifecycle/QuillvaneApplicationDelegate.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace quillvane {

QuillvaneWindows::QuillvaneWindows(QuillvaneApp& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_modelSetup(new ModelSetup(app.transcriptionModel(), app.modelLibrary(), app.modelDownloader(), this))
    , m_services(new AppServices(app.transcriptionModel(), app.captureCoordinator(), app.historyStore(),
                                 app.pushToTalk(), app.terminator(), *m_modelSetup))
    , m_engine(new QQmlApplicationEngine(this))
{
    // Qt 6.4 does not yet look for modules in the resources' /qt/qml, where our module's
    // qmldir (and so its QML-file types) lives.
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_services->setFeedback(&app.feedbackService(), &app.presentedSheets());
    m_services->setUpdater(&app.updater());
    m_services->setVersion(app.bundle().string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("—")));
    AppServices::install(m_services);
    // Where the Quillvane module's own QML types are found; Qt 6.4 does not look there
    // by itself.
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Coming back to the application is when permissions may have changed.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && m_mainWindow)
            refreshPushToTalk();
    });
}

QuillvaneWindows::~QuillvaneWindows()
{
    // The screens go before the services they show.
    delete m_engine;
    AppServices::install(nullptr);
    delete m_services;
}

bool QuillvaneWindows::showMainWindow()
{
    if (!m_mainWindow) {
        m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Quillvane/qml/shell/MainWindow.qml")));
        const QList<QObject*> roots = m_engine->rootObjects();
        m_mainWindow = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.first());
        if (!m_mainWindow) {
            qCritical("The main window could not be loaded.");
            return false;
        }
        // The engine is built in the background when the window first appears.
        m_app.transcriptionModel().loadModelIfNeeded();
        // A second launch reaches the window through push-to-talk's open action,
        // which may have waited for the window to exist.
        if (PTTController* pushToTalk = m_app.pushToTalk()) {
            pushToTalk->setWindowActions(
                [this] {
                    if (!showMainWindow())
                        qWarning("The main window could not be shown.");
                },
                {});
            refreshPushToTalk();
        }
        // The stored diagnostics choices apply with the primary's first window; a second
        // launch hands over without one, so it never sends or starts the crash client.
        if (m_app.isPrimary()) {
            m_app.startUpdater();
            m_app.diagnostics().activatePrimaryInstance();
        }
    }
    m_mainWindow->show();
    bringToFront();
    return true;
}

void QuillvaneWindows::refreshPushToTalk()
{
    if (PTTController* pushToTalk = m_app.pushToTalk()) {
        pushToTalk->refreshFnInput();
        pushToTalk->refreshMicrophonePermission();
    }
}

void QuillvaneWindows::bringToFront()
{
    if (!m_mainWindow || !m_mainWindow->isVisible())
        return;
    m_mainWindow->raise();
    m_mainWindow->requestActivate();
}

} // namespace quillvane
