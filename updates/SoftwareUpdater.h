#pragma once

#include "diagnostics/network/EndpointTrust.h"
#include "updates/UpdateFeed.h"
#include "updates/UpdateInstaller.h"
#include "updates/UpdaterFramework.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

#include <memory>
#include <optional>

namespace quillvane {

class UserDefaults;

struct SoftwareUpdaterSetup {
    QUrl feedUrl;           // https; its signature is at the same address with ".sig" added
    QByteArray publicKey;   // Ed25519, 32 bytes
    QString runningVersion; // CFBundleShortVersionString
    QString runningBuild;   // CFBundleVersion
    QString architecture;
    QString installRoot;    // the prefix whose files an update replaces
    QString workDirectory;  // downloads and unpacked updates, this user's alone
    EndpointTrust trust;
    NetworkLimits feedLimits{std::chrono::seconds(30), std::chrono::seconds(60), 1024 * 1024};
    // The cap is each archive's signed length.
    NetworkLimits downloadLimits{std::chrono::seconds(60), std::chrono::minutes(30), 0};
};

// Our update framework: a check fetches the signed feed, a newer build for this
// architecture is offered, its archive is downloaded into a file only this user can
// read, checked against the signed length and signature, and unpacked; the install
// folder changes only once the application quits for the relaunch. Its state drives the
// update windows.
class SoftwareUpdater : public QObject, public UpdaterFramework {
    Q_OBJECT
    Q_PROPERTY(State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString offeredVersion READ offeredVersion NOTIFY stateChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY stateChanged)
    Q_PROPERTY(QString runningVersion READ runningVersion CONSTANT)
    Q_PROPERTY(qint64 receivedBytes READ receivedBytes NOTIFY receivedBytesChanged)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)

public:
    // Capitalised: the update windows read them, and QML reads only such enum values.
    enum class State { Idle, Checking, UpToDate, Found, Downloading, Ready, Postponed, Installing, Failed };
    Q_ENUM(State)

    // The defaults keep the highest feed sequence seen; requestQuit asks the application
    // to quit through its usual sequence.
    SoftwareUpdater(SoftwareUpdaterSetup setup, UserDefaults& defaults, SoftwareUpdaterDelegate& delegate,
                    std::function<void()> requestQuit, QObject* parent = nullptr);
    ~SoftwareUpdater() override;

    static inline const QString sequenceKey = QStringLiteral("updates.highestFeedSequence");

    State state() const { return m_state; }
    QString offeredVersion() const { return m_item ? m_item->version : QString(); }
    QString releaseNotes() const { return m_item ? m_item->notes : QString(); }
    QString runningVersion() const { return m_setup.runningVersion; }
    qint64 receivedBytes() const { return m_receivedBytes; }
    qint64 totalBytes() const { return m_item ? m_item->length : 0; }
    QString errorMessage() const { return m_errorMessage; }

    void startUpdater() override;
    bool canCheckForUpdates() const override;
    void observeCanCheckForUpdates(std::function<void(bool)> observer) override;
    void checkForUpdates() override;
    void installOnQuit() override;
    void abandonInstallation() override;
    QObject* windowModel() override { return this; }

    // The update window's buttons.
    Q_INVOKABLE void installUpdate();
    Q_INVOKABLE void installAndRelaunch();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dismiss();

    // What the application does with its last breath; empty unless an installation
    // goes ahead.
    std::optional<UpdateInstallPlan> takeInstallPlan();
    // The application was started again by a relaunch whose swap failed: its update
    // window says so.
    void reportFailedSwap();

signals:
    void stateChanged();
    void receivedBytesChanged();

private:
    QCoro::Task<> runCheck(quint64 cycle);
    QCoro::Task<> runDownload(quint64 cycle);
    void relaunchNow();
    void fail(UpdateError error);
    void setState(State state);
    void discardFiles();
    bool isCurrent(quint64 cycle) const { return cycle == m_cycle; }

    SoftwareUpdaterSetup m_setup;
    UserDefaults& m_defaults;
    SoftwareUpdaterDelegate& m_delegate;
    std::function<void()> m_requestQuit;
    std::function<void(bool)> m_canCheckObserver;
    bool m_isStarted = false;
    State m_state = State::Idle;
    quint64 m_cycle = 0;
    std::unique_ptr<NetworkSession> m_session;
    std::optional<UpdateItem> m_item;
    qint64 m_receivedBytes = 0;
    QString m_errorMessage;
    QString m_downloadPath;
    std::optional<UpdateInstallPlan> m_plan;
    bool m_installsAtQuit = false;
    // Its own thread, joined with the updater: no verification or unpacking outlives it,
    // and what OpenSSL keeps for the thread goes with the thread.
    QThreadPool m_unpacker;
};

} // namespace quillvane
