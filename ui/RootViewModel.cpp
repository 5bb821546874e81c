#include "ui/RootViewModel.h"

#include "core/CaptureActivityCoordinator.h"
#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "dictation/PTTController.h"
#include "engine/service/TranscriptionModel.h"
#include "longform/LongFormCaptureController.h"
#include "ui/PushToTalkViewModel.h"

#include <QVariantMap>

namespace quillvane {

namespace {

QUrl moduleFile(const char* path)
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Quillvane/qml/") + QLatin1String(path));
}

} // namespace

QUrl RootViewModel::screenSource(Destination destination)
{
    switch (destination) {
    case Destination::capture:
        return moduleFile("home/CaptureHomeView.qml");
    case Destination::pushToTalk:
        return moduleFile("pushtotalk/PushToTalkScreen.qml");
    case Destination::history:
        return moduleFile("history/HistoryView.qml");
    case Destination::settings:
        return moduleFile("settings/SettingsView.qml");
    case Destination::longForm:
        return moduleFile("longform/LongFormView.qml");
    }
    return {};
}

QUrl RootViewModel::onboardingSource()
{
    return moduleFile("onboarding/OnboardingView.qml");
}

RootViewModel::RootViewModel(QuillvaneNavigationState& navigation, PTTController& pushToTalk,
                             PushToTalkViewModel& pushToTalkView, LongFormCaptureController* longForm,
                             TranscriptionModel& model,
                             CaptureActivityCoordinator& coordinator, UserDefaults& defaults,
                             std::optional<QString> shortVersion, bool reducesMotion, QObject* parent)
    : QObject(parent)
    , m_navigation(navigation)
    , m_pushToTalk(pushToTalk)
    , m_pushToTalkView(pushToTalkView)
    , m_longForm(longForm)
    , m_model(model)
    , m_coordinator(coordinator)
    , m_defaults(defaults)
    , m_versionLine(localized("shell.version_format").arg(shortVersion.value_or(QStringLiteral("—"))))
    , m_reducesMotion(reducesMotion)
{
    m_permissionPoll.setInterval(1000);
    connect(&m_permissionPoll, &QTimer::timeout, this, &RootViewModel::refreshPermissions);
    connect(&coordinator, &CaptureActivityCoordinator::isBusyChanged, this, &RootViewModel::updateShownScreen);
    connect(&navigation, &QuillvaneNavigationState::destinationChanged, this, &RootViewModel::detailSourceChanged);
    for (auto signal : {&PTTController::isCapturingChanged, &PTTController::isFinalizingChanged})
        connect(&pushToTalk, signal, this, &RootViewModel::isSidebarEnabledChanged);
    if (longForm)
        connect(longForm, &LongFormCaptureController::queriesChanged, this, &RootViewModel::isSidebarEnabledChanged);
    m_showedOnboarding = showsOnboarding();
}

bool RootViewModel::showsOnboarding() const
{
    return m_defaults.boolValue(QString::fromLatin1(permissionSetupKey)) != true && !m_coordinator.isBusy();
}

QUrl RootViewModel::detailSource() const
{
    return showsOnboarding() ? onboardingSource() : screenSource(m_navigation.destination());
}

bool RootViewModel::isSidebarEnabled() const
{
    const bool isRecordingLongForm = m_longForm && m_longForm->isActive();
    return !isRecordingLongForm && !m_pushToTalk.isCapturing() && !m_pushToTalk.isFinalizing();
}

QVariantList RootViewModel::sidebarItems() const
{
    QVariantList items;
    for (const Destination destination : {Destination::capture, Destination::history, Destination::settings}) {
        if (!hasScreen(destination))
            continue;
        items.append(QVariantMap {{QStringLiteral("destination"), QVariant::fromValue(destination)},
                                  {QStringLiteral("title"), localized(QuillvaneNavigationState::titleKey(destination))}});
    }
    return items;
}

QUrl RootViewModel::supportAddress() const
{
    return QUrl(QStringLiteral("mailto:support@quillvane.app"));
}

bool RootViewModel::hasScreen(Destination destination) const
{
    return !screenSource(destination).isEmpty();
}

void RootViewModel::select(Destination destination)
{
    if (hasScreen(destination))
        m_navigation.setDestination(destination);
}

void RootViewModel::startPushToTalk()
{
    m_navigation.setDestination(Destination::pushToTalk);
    m_pushToTalk.requestCapture(false);
}

void RootViewModel::startLongForm()
{
    if (!m_longForm || !hasScreen(Destination::longForm))
        return;
    using Phase = LongFormCaptureController::Phase;
    if (m_longForm->phase() == Phase::completed || m_longForm->phase() == Phase::incomplete)
        m_longForm->startNewRecording();
    m_navigation.setLongFormReturnDestination(Destination::capture);
    m_navigation.setDestination(Destination::longForm);
}

void RootViewModel::closePushToTalk()
{
    m_navigation.setDestination(Destination::capture);
}

void RootViewModel::openSettings()
{
    select(Destination::settings);
}

void RootViewModel::openHistory()
{
    select(Destination::history);
}

void RootViewModel::openLongFormTranscript(const QString& transcriptId)
{
    if (!m_longForm || !hasScreen(Destination::longForm))
        return;
    // A refusal (unsaved text on the screen) still goes there: the screen says why and
    // shows the text that would have been lost.
    if (!m_longForm->openSavedTranscript(QUuid::fromString(transcriptId)))
        return;
    m_navigation.setLongFormReturnDestination(Destination::history);
    m_navigation.setDestination(Destination::longForm);
}

void RootViewModel::backFromLongForm()
{
    m_navigation.setDestination(m_navigation.longFormReturnDestination());
}

void RootViewModel::completePermissionSetup()
{
    m_defaults.setBool(QString::fromLatin1(permissionSetupKey), true);
    m_navigation.setDestination(Destination::capture);
    updateShownScreen();
}

void RootViewModel::showFeedback()
{
    if (m_showsFeedback)
        return;
    m_showsFeedback = true;
    emit showsFeedbackChanged();
}

void RootViewModel::dismissFeedback()
{
    if (!m_showsFeedback)
        return;
    m_showsFeedback = false;
    emit showsFeedbackChanged();
}

void RootViewModel::windowAppeared(std::function<void()> showWindow)
{
    applicationBecameActive();
    m_pushToTalk.setWindowActions(
        [this, showWindow] {
            m_navigation.setDestination(Destination::capture);
            showWindow();
        },
        [this, showWindow] {
            openSettings();
            showWindow();
        });
    if (!m_model.isLoading() && !m_model.isReady())
        m_model.loadModelIfNeeded();
    updateShownScreen();
}

void RootViewModel::applicationBecameActive()
{
    m_pushToTalk.refreshFnInput();
    m_pushToTalk.refreshMicrophonePermission();
    if (m_longForm)
        m_longForm->refreshMicrophonePermission();
}

void RootViewModel::refreshPermissions()
{
    m_pushToTalk.refreshPermissions();
}

void RootViewModel::updateShownScreen()
{
    const bool shows = showsOnboarding();
    if (shows)
        m_permissionPoll.start();
    else
        m_permissionPoll.stop();
    if (shows == m_showedOnboarding)
        return;
    m_showedOnboarding = shows;
    emit showsOnboardingChanged();
    emit detailSourceChanged();
}

} // namespace quillvane
