#include "lifecycle/QuillvaneApplicationDelegate.h"

#include "lifecycle/ActivationChannel.h"
#include "lifecycle/QuillvaneInstanceCoordinator.h"

#include <QCoro/QCoroTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

Q_LOGGING_CATEGORY(lcLifecycle, "quillvane.lifecycle", QtWarningMsg)

namespace quillvane {

namespace {
constexpr std::chrono::milliseconds kHandOverPatience{5000};
constexpr std::chrono::milliseconds kHandOverRetryInterval{50};
} // namespace

QuillvaneApplicationDelegate::QuillvaneApplicationDelegate(ActivationChannel& activationChannel, QObject* parent)
    : QObject(parent)
    , m_activationChannel(activationChannel)
{
    connect(&m_activationChannel, &ActivationChannel::requestReceived, this,
            &QuillvaneApplicationDelegate::handleSecondLaunchActivationRequest);
}

void QuillvaneApplicationDelegate::setPushToTalkController(WeakParticipant<PushToTalkLifecycle> controller)
{
    m_pushToTalkController = controller;
    PushToTalkLifecycle* attached = m_pushToTalkController.get();
    if (attached && m_hasPendingActivationRequest) {
        m_hasPendingActivationRequest = false;
        attached->openFromStatusMenu();
    }
}

void QuillvaneApplicationDelegate::attachInstanceCoordinator(
    std::shared_ptr<const QuillvaneInstanceCoordinator> coordinator)
{
    m_instanceCoordinator = std::move(coordinator);
    if (!m_instanceCoordinator)
        return;
    if (m_instanceCoordinator->isPrimary()) {
        const qint32 own = *m_instanceCoordinator->primaryProcessIdentifier();
        if (!m_activationChannel.observe(m_instanceCoordinator->activationRequestName(own)))
            qWarning("A second launch will not be able to bring this window to the front.");
        return;
    }
    QTimer::singleShot(0, this, [this] { handOverToPrimary(); });
}

QCoro::Task<> QuillvaneApplicationDelegate::handOverToPrimary()
{
    QPointer<QuillvaneApplicationDelegate> self(this);
    // The primary raises its own windows when the request arrives: on Linux one
    // process cannot activate another's windows.
    if (const std::optional<qint32> primary = m_instanceCoordinator->primaryProcessIdentifier()) {
        const QString name = m_instanceCoordinator->activationRequestName(*primary);
        // A primary that took the lock a moment ago may not listen yet.
        bool delivered = m_activationChannel.post(name);
        for (std::chrono::milliseconds waited{0}; !delivered && waited < kHandOverPatience; waited += kHandOverRetryInterval) {
            auto pause = QCoro::sleepFor(kHandOverRetryInterval);
            co_await pause;
            if (!self)
                co_return;
            delivered = m_activationChannel.post(name);
        }
        if (!delivered)
            qCInfo(lcLifecycle, "The running instance %d did not take the activation request.", *primary);
    } else {
        qWarning("Quillvane is not starting: %s", qPrintable(m_instanceCoordinator->problem()));
    }
    emit terminationRequested();
}

void QuillvaneApplicationDelegate::handleSecondLaunchActivationRequest()
{
    qCDebug(lcLifecycle, "activation request received");
    emit activationRequested();
    if (PushToTalkLifecycle* controller = m_pushToTalkController.get())
        controller->openFromStatusMenu();
    else
        m_hasPendingActivationRequest = true;
}

bool QuillvaneApplicationDelegate::isPrimaryOrAlone() const
{
    return !m_instanceCoordinator || m_instanceCoordinator->isPrimary();
}

QuillvaneApplicationDelegate::TerminateReply QuillvaneApplicationDelegate::applicationShouldTerminate(QuitOrigin origin)
{
    if (!isPrimaryOrAlone()) {
        if (PushToTalkLifecycle* controller = m_pushToTalkController.get())
            controller->tearDown();
        return TerminateReply::now;
    }
    // Before the updater, which may prepare its installation once it allows the quit.
    if (QuitQuestion* question = m_quitQuestion.get();
        question && origin == QuitOrigin::user && !m_isCompletingTermination && question->asksBeforeQuit())
        return TerminateReply::cancel;
    // Refusing the system would only end in SIGKILL at the end of the session, losing
    // what the quit below saves; so it quits normally and installs nothing.
    if (TerminationGate* updater = m_updater.get()) {
        if (origin == QuitOrigin::system)
            updater->systemWillTerminate();
        else if (!updater->shouldAllowTermination())
            return TerminateReply::cancel;
    }
    if (UsageStatisticsSwitch* diagnostics = m_diagnostics.get())
        diagnostics->stopUsageStatistics();
    if (m_isCompletingTermination)
        return TerminateReply::now;
    if (!m_transcriptionModel)
        return TerminateReply::now;

    m_isCompletingTermination = true;
    if (PushToTalkLifecycle* controller = m_pushToTalkController.get())
        controller->tearDown();
    completeTermination();
    return TerminateReply::later;
}

QCoro::Task<> QuillvaneApplicationDelegate::completeTermination()
{
    QPointer<QuillvaneApplicationDelegate> self(this);
    if (LongFormTermination* longForm = m_longFormController.get())
        co_await longForm->prepareForTermination();
    if (!self)
        co_return;
    if (EngineShutdown* model = m_transcriptionModel.get())
        co_await model->shutdown();
    if (self)
        emit terminationReplied(true);
}

void QuillvaneApplicationDelegate::applicationWillTerminate()
{
    if (m_instanceCoordinator && m_instanceCoordinator->isPrimary())
        m_activationChannel.stopObserving();
}

} // namespace quillvane
