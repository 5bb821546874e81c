#pragma once

#include "ui/QuillvaneNavigationState.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace quillvane {

class CaptureActivityCoordinator;
class LongFormCaptureController;
class PTTController;
class PushToTalkViewModel;
class TranscriptionModel;
class UserDefaults;

// The main window's shell: which screen the detail area shows (the permissions
// screen first, until the user continues past it), whether the sidebar may be used,
// the navigation actions the screens call, and what happens when the window first
// appears and whenever the application becomes active again.
class RootViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created once by the application")
    Q_PROPERTY(quillvane::QuillvaneNavigationState* navigation READ navigation CONSTANT)
    Q_PROPERTY(quillvane::PushToTalkViewModel* pushToTalkView READ pushToTalkView CONSTANT)
    Q_PROPERTY(bool showsOnboarding READ showsOnboarding NOTIFY showsOnboardingChanged)
    Q_PROPERTY(QUrl detailSource READ detailSource NOTIFY detailSourceChanged)
    Q_PROPERTY(bool isSidebarEnabled READ isSidebarEnabled NOTIFY isSidebarEnabledChanged)
    Q_PROPERTY(QVariantList sidebarItems READ sidebarItems CONSTANT)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QUrl supportAddress READ supportAddress CONSTANT)
    Q_PROPERTY(bool showsFeedback READ showsFeedback NOTIFY showsFeedbackChanged)
    Q_PROPERTY(bool reducesMotion READ reducesMotion CONSTANT)
    Q_PROPERTY(bool hasLongFormScreen READ hasLongFormScreen CONSTANT)

public:
    using Destination = QuillvaneNavigationState::Destination;
    static constexpr const char* permissionSetupKey = "onboarding.hasCompletedPermissionSetup";

    // shortVersion: the bundle's short version string, none when it is missing.
    // longForm: none in an instance that does not record.
    RootViewModel(QuillvaneNavigationState& navigation, PTTController& pushToTalk, PushToTalkViewModel& pushToTalkView,
                  LongFormCaptureController* longForm, TranscriptionModel& model, CaptureActivityCoordinator& coordinator, UserDefaults& defaults,
                  std::optional<QString> shortVersion, bool reducesMotion, QObject* parent = nullptr);

    // The screen of each destination, one QML file of the module; empty while that
    // screen is not part of the application.
    static QUrl screenSource(Destination destination);
    static QUrl onboardingSource();

    QuillvaneNavigationState* navigation() const { return &m_navigation; }
    PushToTalkViewModel* pushToTalkView() const { return &m_pushToTalkView; }
    bool showsOnboarding() const;
    QUrl detailSource() const;
    bool isSidebarEnabled() const;
    QVariantList sidebarItems() const;
    QString versionLine() const { return m_versionLine; }
    QUrl supportAddress() const;
    bool showsFeedback() const { return m_showsFeedback; }
    // The desktop has animations turned off: nothing pulses or spins.
    bool reducesMotion() const { return m_reducesMotion; }
    bool hasLongFormScreen() const { return m_longForm && hasScreen(Destination::longForm); }

    Q_INVOKABLE bool hasScreen(quillvane::QuillvaneNavigationState::Destination destination) const;
    Q_INVOKABLE void select(quillvane::QuillvaneNavigationState::Destination destination);
    Q_INVOKABLE void startPushToTalk();
    Q_INVOKABLE void startLongForm();
    // A long-form row of the history: its transcript on the long-form screen, whose
    // Done comes back to the history.
    Q_INVOKABLE void openLongFormTranscript(const QString& transcriptId);
    Q_INVOKABLE void closePushToTalk();
    Q_INVOKABLE void openSettings();
    Q_INVOKABLE void openHistory();
    Q_INVOKABLE void backFromLongForm();
    Q_INVOKABLE void completePermissionSetup();
    Q_INVOKABLE void showFeedback();
    Q_INVOKABLE void dismissFeedback();

    // showWindow brings the main window forward, creating it when needed.
    void windowAppeared(std::function<void()> showWindow);
    void applicationBecameActive();

signals:
    void showsOnboardingChanged();
    void detailSourceChanged();
    void isSidebarEnabledChanged();
    void showsFeedbackChanged();

private:
    void refreshPermissions();
    void updateShownScreen();

    QuillvaneNavigationState& m_navigation;
    PTTController& m_pushToTalk;
    PushToTalkViewModel& m_pushToTalkView;
    LongFormCaptureController* m_longForm;
    TranscriptionModel& m_model;
    CaptureActivityCoordinator& m_coordinator;
    UserDefaults& m_defaults;
    const QString m_versionLine;
    const bool m_reducesMotion;
    bool m_showsFeedback = false;
    bool m_showedOnboarding = false;
    // While the permissions screen shows, a permission granted elsewhere (the
    // desktop's settings, a terminal) turns its row without the user coming back.
    QTimer m_permissionPoll;
};

} // namespace quillvane
