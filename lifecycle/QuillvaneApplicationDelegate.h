#pragma once

#include "core/LifecycleParticipants.h"
#include "core/WeakParticipant.h"

#include <QObject>

#include <memory>

namespace quillvane {

class ActivationChannel;
class QuillvaneInstanceCoordinator;

// Receives the application's activation and quit requests. A quit may be answered
// "later" while a long-form recording and the engine shut down; the answer then
// arrives through terminationReplied.
class QuillvaneApplicationDelegate : public QObject {
    Q_OBJECT

public:
    enum class TerminateReply { now, cancel, later };

    explicit QuillvaneApplicationDelegate(ActivationChannel& activationChannel, QObject* parent = nullptr);

    void setDiagnostics(WeakParticipant<UsageStatisticsSwitch> diagnostics) { m_diagnostics = diagnostics; }
    void setUpdater(WeakParticipant<TerminationGate> updater) { m_updater = updater; }
    void setTranscriptionModel(WeakParticipant<EngineShutdown> model) { m_transcriptionModel = model; }
    void setLongFormController(WeakParticipant<LongFormTermination> controller) { m_longFormController = controller; }
    void setPushToTalkController(WeakParticipant<PushToTalkLifecycle> controller);
    void setQuitQuestion(WeakParticipant<QuitQuestion> question) { m_quitQuestion = question; }
    void attachInstanceCoordinator(std::shared_ptr<const QuillvaneInstanceCoordinator> coordinator);

    [[nodiscard]] TerminateReply applicationShouldTerminate(QuitOrigin origin = QuitOrigin::user);
    void applicationWillTerminate();
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    void handleSecondLaunchActivationRequest();

    bool hasPendingActivationRequest() const { return m_hasPendingActivationRequest; }
    bool isCompletingTermination() const { return m_isCompletingTermination; }

signals:
    // Bring the application's windows to the front.
    void activationRequested();
    // The deferred answer to a quit that was answered "later".
    void terminationReplied(bool shouldTerminate);
    // A secondary instance has handed over and wants to quit.
    void terminationRequested();

private:
    bool isPrimaryOrAlone() const;
    QCoro::Task<> handOverToPrimary();
    QCoro::Task<> completeTermination();

    ActivationChannel& m_activationChannel;
    WeakParticipant<UsageStatisticsSwitch> m_diagnostics;
    WeakParticipant<TerminationGate> m_updater;
    WeakParticipant<EngineShutdown> m_transcriptionModel;
    WeakParticipant<LongFormTermination> m_longFormController;
    WeakParticipant<PushToTalkLifecycle> m_pushToTalkController;
    WeakParticipant<QuitQuestion> m_quitQuestion;
    std::shared_ptr<const QuillvaneInstanceCoordinator> m_instanceCoordinator;
    bool m_hasPendingActivationRequest = false;
    bool m_isCompletingTermination = false;
};

} // namespace quillvane
