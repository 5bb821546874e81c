#include "QuillvaneWindows.h"

#include "QuillvaneApp.h"
#include "QuillvaneApplicationDelegate.h"
#include "TranscriptionModel.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

namespace quillvane {

QuillvaneWindows::QuillvaneWindows(QuillvaneApp& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_engine(new QQmlApplicationEngine(this))
{
    qmlRegisterSingletonInstance("Quillvane", 1, 0, "TranscriptionModel", &app.transcriptionModel());
    connect(&app.delegate(), &QuillvaneApplicationDelegate::activationRequested, this,
            &QuillvaneWindows::bringToFront);
}

QuillvaneWindows::~QuillvaneWindows() = default;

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
    }
    m_mainWindow->show();
    bringToFront();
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
