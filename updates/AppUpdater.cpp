#include "updates/AppUpdater.h"

#include <QPointer>

namespace quillvane {

AppUpdater::AppUpdater(AppUpdateConfiguration configuration, bool isPrimaryInstance,
                       std::function<bool()> hasUnresolvedWork, std::function<void()> prepareForInstallation,
                       std::function<void()> cancelInstallation, UpdaterFrameworkFactory makeFramework, QObject* parent)
    : QObject(parent)
    , m_configuration(std::move(configuration))
    , m_isPrimaryInstance(isPrimaryInstance)
    , m_hasUnresolvedWork(std::move(hasUnresolvedWork))
    , m_prepareForInstallation(std::move(prepareForInstallation))
    , m_cancelInstallation(std::move(cancelInstallation))
    , m_makeFramework(std::move(makeFramework))
{
}

// The framework goes first: it may still report to this object as it ends.
AppUpdater::~AppUpdater()
{
    m_controller.reset();
}

QObject* AppUpdater::framework() const
{
    return m_controller ? m_controller->windowModel() : nullptr;
}

void AppUpdater::start()
{
    if (m_controller || !m_isPrimaryInstance || !m_configuration.isConfigured())
        return;
    m_controller = m_makeFramework(*this);
    emit frameworkChanged();
    QPointer<AppUpdater> self(this);
    m_controller->observeCanCheckForUpdates([self](bool canCheck) {
        if (self)
            self->setCanCheckForUpdates(self->m_pendingInstallHandler || canCheck);
    });
    m_controller->startUpdater();
}

void AppUpdater::checkForUpdates()
{
    if (!m_configuration.isConfigured() || !m_isPrimaryInstance)
        return;
    if (m_hasUnresolvedWork()) {
        showUnresolvedWorkAlert();
        return;
    }
    if (m_pendingInstallHandler) {
        const std::function<void()> resume = std::exchange(m_pendingInstallHandler, nullptr);
        setCanCheckForUpdates(false);
        prepareOnce();
        resume();
        return;
    }
    if (m_controller && m_controller->canCheckForUpdates())
        m_controller->checkForUpdates();
}

void AppUpdater::acknowledgeUnresolvedWorkAlert()
{
    if (!m_isShowingUnresolvedWorkAlert)
        return;
    m_isShowingUnresolvedWorkAlert = false;
    emit isShowingUnresolvedWorkAlertChanged();
}

bool AppUpdater::shouldAllowTermination()
{
    if (!m_installationRequested)
        return true;
    if (m_hasUnresolvedWork()) {
        showUnresolvedWorkAlert();
        return false;
    }
    prepareOnce();
    if (m_controller)
        m_controller->installOnQuit();
    return true;
}

void AppUpdater::systemWillTerminate()
{
    if (m_controller)
        m_controller->abandonInstallation();
}

Result<void, UpdateError> AppUpdater::mayPerformUpdateCheck(bool userInitiated)
{
    if (userInitiated && !m_hasUnresolvedWork())
        return {};
    return UpdateError::checkRefused;
}

bool AppUpdater::shouldPostponeRelaunch(std::function<void()> resume)
{
    m_installationRequested = true;
    if (m_hasUnresolvedWork()) {
        m_pendingInstallHandler = std::move(resume);
        setCanCheckForUpdates(true);
        showUnresolvedWorkAlert();
        return true;
    }
    prepareOnce();
    return false;
}

void AppUpdater::willInstallUpdate()
{
    m_installationRequested = true;
}

void AppUpdater::willRelaunchApplication()
{
    m_installationRequested = true;
}

void AppUpdater::didAbort(UpdateError)
{
    m_pendingInstallHandler = nullptr;
    m_installationRequested = false;
    m_isPreparingForInstallation = false;
    m_cancelInstallation();
    setCanCheckForUpdates(m_controller && m_controller->canCheckForUpdates());
}

void AppUpdater::setCanCheckForUpdates(bool canCheck)
{
    if (m_canCheckForUpdates == canCheck)
        return;
    m_canCheckForUpdates = canCheck;
    emit canCheckForUpdatesChanged();
}

void AppUpdater::showUnresolvedWorkAlert()
{
    if (m_isShowingUnresolvedWorkAlert)
        return;
    m_isShowingUnresolvedWorkAlert = true;
    emit isShowingUnresolvedWorkAlertChanged();
}

void AppUpdater::prepareOnce()
{
    if (m_isPreparingForInstallation)
        return;
    m_isPreparingForInstallation = true;
    m_prepareForInstallation();
}

} // namespace quillvane
