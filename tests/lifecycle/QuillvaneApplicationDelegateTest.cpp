#include "lifecycle/ActivationChannel.h"
#include "lifecycle/QuillvaneApplicationDelegate.h"
#include "lifecycle/QuillvaneInstanceCoordinator.h"
#include "lifecycle/RunningProcesses.h"

#include <QCoro/QCoroSignal>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace quillvane;
using Reply = QuillvaneApplicationDelegate::TerminateReply;

namespace {

// Every participant writes what it was asked into one shared journal, so the tests
// can check order as well as occurrence.
using Journal = QStringList;

// Finishes its asynchronous step only when the test calls finish().
class PendingStep : public QObject {
    Q_OBJECT
public:
    QCoro::Task<> wait()
    {
        if (!m_isFinished)
            co_await qCoro(this, &PendingStep::finished);
    }
    void finish()
    {
        m_isFinished = true;
        emit finished();
    }
signals:
    void finished();

private:
    bool m_isFinished = false;
};

class FakeDiagnostics : public QObject, public UsageStatisticsSwitch {
public:
    explicit FakeDiagnostics(Journal& journal) : m_journal(journal) {}
    void stopUsageStatistics() override { m_journal << QStringLiteral("stop usage"); }
    Journal& m_journal;
};

class FakeUpdater : public QObject, public TerminationGate {
public:
    explicit FakeUpdater(Journal& journal) : m_journal(journal) {}
    bool shouldAllowTermination() override
    {
        m_journal << QStringLiteral("updater asked");
        return !refuses;
    }
    void systemWillTerminate() override { m_journal << QStringLiteral("updater drops its installation"); }
    bool refuses = false;
    Journal& m_journal;
};

// An asynchronous quit step that journals its start and end and ends when told to.
class JournaledStep : public QObject {
public:
    JournaledStep(Journal& journal, QString name) : m_journal(journal), m_name(std::move(name)) {}
    QCoro::Task<> run()
    {
        m_journal << m_name + QStringLiteral(" begins");
        co_await step.wait();
        m_journal << m_name + QStringLiteral(" ends");
    }
    PendingStep step;

private:
    Journal& m_journal;
    QString m_name;
};

class FakeModel : public JournaledStep, public EngineShutdown {
public:
    explicit FakeModel(Journal& journal) : JournaledStep(journal, QStringLiteral("shutdown")) {}
    QCoro::Task<> shutdown() override { return run(); }
};

class FakeLongForm : public JournaledStep, public LongFormTermination {
public:
    explicit FakeLongForm(Journal& journal) : JournaledStep(journal, QStringLiteral("long-form")) {}
    QCoro::Task<> prepareForTermination() override { return run(); }
};

class FakePushToTalk : public QObject, public PushToTalkLifecycle {
public:
    explicit FakePushToTalk(Journal& journal) : m_journal(journal) {}
    void tearDown() override { m_journal << QStringLiteral("tear down"); }
    void openFromStatusMenu() override { m_journal << QStringLiteral("open main window"); }
    Journal& m_journal;
};

class FakeQuitQuestion : public QObject, public QuitQuestion {
public:
    explicit FakeQuitQuestion(Journal& journal) : m_journal(journal) {}
    bool asksBeforeQuit() override
    {
        m_journal << QStringLiteral("question asked");
        return asks;
    }
    bool asks = false;
    Journal& m_journal;
};

class DelegateTest : public testing::Test {
protected:
    void SetUp() override
    {
        delegate.setDiagnostics(&diagnostics);
        delegate.setUpdater(&updater);
        delegate.setTranscriptionModel(model.get());
        delegate.setLongFormController(&longForm);
        delegate.setPushToTalkController(&pushToTalk);
    }

    Journal journal;
    QTemporaryDir runtime;
    ActivationChannel channel{runtime.path()};
    QuillvaneApplicationDelegate delegate{channel};
    FakeDiagnostics diagnostics{journal};
    FakeUpdater updater{journal};
    std::unique_ptr<FakeModel> model = std::make_unique<FakeModel>(journal);
    FakeLongForm longForm{journal};
    FakePushToTalk pushToTalk{journal};
    FakeQuitQuestion question{journal};
};

} // namespace

TEST_F(DelegateTest, DeferredQuitFinishesLongFormThenEngineThenReplies)
{
    QSignalSpy replies(&delegate, &QuillvaneApplicationDelegate::terminationReplied);
    EXPECT_EQ(delegate.applicationShouldTerminate(), Reply::later);
    EXPECT_TRUE(delegate.isCompletingTermination());
    EXPECT_EQ(journal, (Journal{"updater asked", "stop usage", "tear down", "long-form begins"}));

    longForm.step.finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return journal.last() == QStringLiteral("shutdown begins"); }));
    EXPECT_TRUE(replies.isEmpty());

    model->step.finish();
    ASSERT_TRUE(replies.wait(2000));
    EXPECT_TRUE(replies.first().first().toBool());
    EXPECT_EQ(journal.last(), QStringLiteral("shutdown ends"));
}

TEST_F(DelegateTest, SecondQuitDuringTheSequenceTerminatesAtOnce)
{
    EXPECT_EQ(delegate.applicationShouldTerminate(), Reply::later);
    EXPECT_EQ(delegate.applicationShouldTerminate(), Reply::now);
    EXPECT_EQ(journal.count(QStringLiteral("tear down")), 1);
    EXPECT_TRUE(delegate.isCompletingTermination());

    // Let the first sequence end, so nothing is left suspended.
    longForm.step.finish();
    model->step.finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return journal.last() == QStringLiteral("shutdown ends"); }));
}

TEST_F(DelegateTest, WithoutTheModelQuitIsImmediateAndNothingIsTornDown)
{
    model.reset();
    EXPECT_EQ(delegate.applicationShouldTerminate(), Reply::now);
    EXPECT_EQ(journal, (Journal{"updater asked", "stop usage"}));
    EXPECT_FALSE(delegate.isCompletingTermination());
}

TEST_F(DelegateTest, PendingUpdateWithUnresolvedWorkCancelsAndKeepsTelemetry)
{
    updater.refuses = true;
    EXPECT_EQ(delegate.applicationShouldTerminate(), Reply::cancel);
    EXPECT_EQ(journal, (Journal{"updater asked"}));
    EXPECT_FALSE(delegate.isCompletingTermination());
}

// Texts the quit would lose make the user's quit a question: nothing is stopped, the
// updater is not asked, and the answer comes as a new quit. The system is never asked.
TEST_F(DelegateTest, AQuitThatWouldLoseWorkAsksFirst)
{
    delegate.setQuitQuestion(&question);
    question.asks = true;
    EXPECT_EQ(delegate.applicationShouldTerminate(), Reply::cancel);
    EXPECT_EQ(journal, (Journal{"question asked"}));
    EXPECT_FALSE(delegate.isCompletingTermination());

    journal.clear();
    EXPECT_EQ(delegate.applicationShouldTerminate(QuitOrigin::system), Reply::later);
    EXPECT_FALSE(journal.contains(QStringLiteral("question asked")));
    longForm.step.finish();
    model->step.finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return journal.last() == QStringLiteral("shutdown ends"); }));
}

// A quit the system asks for (SIGTERM at logout) is never refused: refusing would only
// end in SIGKILL and lose what the quit saves. The updater drops its installation.
TEST_F(DelegateTest, ASystemQuitIsNeverRefusedAndInstallsNothing)
{
    updater.refuses = true;
    EXPECT_EQ(delegate.applicationShouldTerminate(QuitOrigin::system), Reply::later);
    EXPECT_EQ(journal, (Journal{"updater drops its installation", "stop usage", "tear down", "long-form begins"}));
    longForm.step.finish();
    model->step.finish();
    EXPECT_TRUE(QTest::qWaitFor([&] { return journal.last() == QStringLiteral("shutdown ends"); }));
}

TEST(DelegateActivationTest, EarlyRequestOpensTheWindowOnceTheControllerArrives)
{
    Journal journal;
    QTemporaryDir runtime;
    ActivationChannel channel(runtime.path());
    QuillvaneApplicationDelegate delegate(channel);
    QSignalSpy activations(&delegate, &QuillvaneApplicationDelegate::activationRequested);

    delegate.handleSecondLaunchActivationRequest();
    EXPECT_TRUE(delegate.hasPendingActivationRequest());
    EXPECT_EQ(activations.count(), 1);

    FakePushToTalk pushToTalk(journal);
    delegate.setPushToTalkController(&pushToTalk);
    EXPECT_FALSE(delegate.hasPendingActivationRequest());
    EXPECT_EQ(journal, (Journal{"open main window"}));

    delegate.handleSecondLaunchActivationRequest();
    EXPECT_EQ(journal.count(QStringLiteral("open main window")), 2);
}

TEST(DelegateActivationTest, RequestsArriveThroughTheChannel)
{
    QTemporaryDir runtime;
    ActivationChannel primary(runtime.path());
    ActivationChannel secondary(runtime.path());
    QuillvaneApplicationDelegate delegate(primary);
    QSignalSpy activations(&delegate, &QuillvaneApplicationDelegate::activationRequested);

    EXPECT_FALSE(secondary.post(QStringLiteral("app.test.activate.1")));
    ASSERT_TRUE(primary.observe(QStringLiteral("app.test.activate.1")));
    EXPECT_TRUE(secondary.post(QStringLiteral("app.test.activate.1")));
    EXPECT_TRUE(activations.wait(2000));
    EXPECT_TRUE(delegate.hasPendingActivationRequest());
}

namespace {

// Each coordinator plays a process of its own; the two are the running copies.
class FakeProcesses : public RunningProcesses {
public:
    explicit FakeProcesses(qint32 pid) : m_pid(pid) {}
    qint32 ownProcessIdentifier() const override { return m_pid; }
    QList<qint32> sameExecutableProcessIdentifiers() const override { return {100, 200}; }

private:
    qint32 m_pid;
};

} // namespace

TEST(DelegateInstanceTest, SecondaryHandsOverToThePrimaryAndQuits)
{
    QTemporaryDir runtime;
    const auto primaryCoordinator = std::make_shared<QuillvaneInstanceCoordinator>(
        QStringLiteral("app.test"), runtime.path(), FakeProcesses(100));
    const auto secondaryCoordinator = std::make_shared<QuillvaneInstanceCoordinator>(
        QStringLiteral("app.test"), runtime.path(), FakeProcesses(200));
    ASSERT_TRUE(primaryCoordinator->isPrimary());
    ASSERT_FALSE(secondaryCoordinator->isPrimary());
    EXPECT_EQ(secondaryCoordinator->primaryProcessIdentifier(), 100);

    ActivationChannel primaryChannel(runtime.path());
    QuillvaneApplicationDelegate primary(primaryChannel);
    primary.attachInstanceCoordinator(primaryCoordinator);
    QSignalSpy activations(&primary, &QuillvaneApplicationDelegate::activationRequested);

    ActivationChannel secondaryChannel(runtime.path());
    QuillvaneApplicationDelegate secondary(secondaryChannel);
    QSignalSpy quitRequests(&secondary, &QuillvaneApplicationDelegate::terminationRequested);
    secondary.attachInstanceCoordinator(secondaryCoordinator);
    EXPECT_TRUE(quitRequests.isEmpty()) << "the hand-over waits for the event loop";

    ASSERT_TRUE(quitRequests.wait(2000));
    EXPECT_TRUE(activations.wait(2000) || activations.count() == 1);
    EXPECT_TRUE(primary.hasPendingActivationRequest());

    // A secondary quits at once, tearing down push-to-talk but not usage statistics.
    Journal journal;
    FakeDiagnostics diagnostics(journal);
    FakeModel model(journal);
    FakePushToTalk pushToTalk(journal);
    secondary.setDiagnostics(&diagnostics);
    secondary.setTranscriptionModel(&model);
    secondary.setPushToTalkController(&pushToTalk);
    EXPECT_EQ(secondary.applicationShouldTerminate(), Reply::now);
    EXPECT_EQ(journal, (Journal{"tear down"}));

    // The primary stops listening when it terminates.
    primary.applicationWillTerminate();
    EXPECT_FALSE(secondaryChannel.post(primaryCoordinator->activationRequestName(100)));
}

#include "QuillvaneApplicationDelegateTest.moc"
