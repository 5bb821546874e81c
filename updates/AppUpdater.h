#pragma once

#include "core/LifecycleParticipants.h"
#include "updates/AppUpdateConfiguration.h"
#include "updates/UpdaterFramework.h"

#include <QObject>

#include <functional>
#include <memory>

namespace quillvane {

// The application's updater: the framework does the checking, downloading and
// installing; this adds our one rule, that an update never installs over work the
// relaunch would destroy, and runs only in a configured primary instance.
class AppUpdater : public QObject, public SoftwareUpdaterDelegate, public TerminationGate {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    // Whether this build updates itself at all; where it does not, the screens offer no check.
    Q_PROPERTY(bool offersUpdates READ offersUpdates CONSTANT)
    Q_PROPERTY(bool isShowingUnresolvedWorkAlert READ isShowingUnresolvedWorkAlert NOTIFY isShowingUnresolvedWorkAlertChanged)
    // The framework's window state; null until started.
    Q_PROPERTY(QObject* framework READ framework NOTIFY frameworkChanged)

public:
    AppUpdater(AppUpdateConfiguration configuration, bool isPrimaryInstance, std::function<bool()> hasUnresolvedWork,
               std::function<void()> prepareForInstallation, std::function<void()> cancelInstallation,
               UpdaterFrameworkFactory makeFramework, QObject* parent = nullptr);
    ~AppUpdater() override;

    const AppUpdateConfiguration& configuration() const { return m_configuration; }
    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool offersUpdates() const { return m_configuration.isConfigured() && m_isPrimaryInstance; }
    bool installationRequested() const { return m_installationRequested; }
    bool isPreparingForInstallation() const { return m_isPreparingForInstallation; }
    bool hasPendingInstall() const { return static_cast<bool>(m_pendingInstallHandler); }
    bool isShowingUnresolvedWorkAlert() const { return m_isShowingUnresolvedWorkAlert; }
    QObject* framework() const;
    UpdaterFramework* controller() const { return m_controller.get(); }

    void start();
    Q_INVOKABLE void checkForUpdates();
    // The alert's only button.
    Q_INVOKABLE void acknowledgeUnresolvedWorkAlert();

    bool shouldAllowTermination() override;
    void systemWillTerminate() override;

    Result<void, UpdateError> mayPerformUpdateCheck(bool userInitiated) override;
    bool shouldPostponeRelaunch(std::function<void()> resume) override;
    void willInstallUpdate() override;
    void willRelaunchApplication() override;
    void didAbort(UpdateError error) override;

signals:
    void canCheckForUpdatesChanged();
    void isShowingUnresolvedWorkAlertChanged();
    void frameworkChanged();

private:
    void setCanCheckForUpdates(bool canCheck);
    // Opens the alert and returns at once; the alert changes nothing.
    void showUnresolvedWorkAlert();
    void prepareOnce();

    AppUpdateConfiguration m_configuration;
    bool m_isPrimaryInstance;
    std::function<bool()> m_hasUnresolvedWork;
    std::function<void()> m_prepareForInstallation;
    std::function<void()> m_cancelInstallation;
    UpdaterFrameworkFactory m_makeFramework;
    bool m_canCheckForUpdates = false;
    bool m_installationRequested = false;
    std::unique_ptr<UpdaterFramework> m_controller;
    std::function<void()> m_pendingInstallHandler;
    bool m_isPreparingForInstallation = false;
    bool m_isShowingUnresolvedWorkAlert = false;
};

} // namespace quillvane
