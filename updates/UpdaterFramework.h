#pragma once

#include "core/Result.h"
#include "updates/UpdateError.h"

#include <QObject>

#include <functional>
#include <memory>

namespace quillvane {

// The questions the update framework asks the application, at the moments it names.
class SoftwareUpdaterDelegate {
public:
    virtual ~SoftwareUpdaterDelegate() = default;
    // A check may run now; userInitiated is false for checks nobody asked for.
    virtual Result<void, UpdateError> mayPerformUpdateCheck(bool userInitiated) = 0;
    // True keeps the relaunch waiting until resume is called.
    virtual bool shouldPostponeRelaunch(std::function<void()> resume) = 0;
    virtual void willInstallUpdate() = 0;
    virtual void willRelaunchApplication() = 0;
    // The cycle ended without installing: an error, or the user stopped it.
    virtual void didAbort(UpdateError error) = 0;
};

// What the application's updater asks of the framework's controller.
class UpdaterFramework {
public:
    virtual ~UpdaterFramework() = default;
    virtual void startUpdater() = 0;
    virtual bool canCheckForUpdates() const = 0;
    // Called with the current value at once and with every change.
    virtual void observeCanCheckForUpdates(std::function<void(bool)> observer) = 0;
    virtual void checkForUpdates() = 0;
    // A ready update is installed when the quit ends, without a relaunch.
    virtual void installOnQuit() = 0;
    // Nothing is installed at the quit; a ready update is dropped.
    virtual void abandonInstallation() = 0;
    // The object the update windows show.
    virtual QObject* windowModel() = 0;
};

using UpdaterFrameworkFactory = std::function<std::unique_ptr<UpdaterFramework>(SoftwareUpdaterDelegate&)>;

} // namespace quillvane
