#include "core/CaptureActivityCoordinator.h"
#include "core/Localization.h"
#include "engine/service/TranscriptionModel.h"
#include "tests/support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

#ifdef QUILLVANE_FIXTURE_MODEL

using namespace quillvane;

namespace {

// Two copies of the fixture model under their own names, a locator that names whichever
// the test chooses, and a factory that counts the engines it builds.
class TranscriptionModelSwitchTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const QString& name : {QStringLiteral("first.bin"), QStringLiteral("second.bin")})
            ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLVANE_FIXTURE_MODEL), m_folder.filePath(name)));
        *m_located = first();
    }

    QString first() const { return m_folder.filePath(QStringLiteral("first.bin")); }
    QString second() const { return m_folder.filePath(QStringLiteral("second.bin")); }

    std::unique_ptr<TranscriptionModel> makeModel()
    {
        auto model = std::make_unique<TranscriptionModel>(
            [located = m_located] { return *located; },
            [calls = m_builds, held = m_holdBuilds](const QString& path) {
                ++*calls;
                while (*held)
                    QThread::msleep(5);
                return WhisperEngine::create(path);
            });
        model->setCaptureCoordinator(&m_coordinator);
        return model;
    }

    std::unique_ptr<TranscriptionModel> loadedModel()
    {
        auto model = makeModel();
        model->loadModelIfNeeded();
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->isReady(); }, 30000));
        return model;
    }

    static bool settled(const TranscriptionModel& model)
    {
        return QTest::qWaitFor([&] { return !model.isSwitching() && !model.isLoading(); }, 30000);
    }

    static bool isClosed(const std::shared_ptr<WhisperEngine>& engine)
    {
        const auto result = awaitTask(engine->transcribe(std::vector<float>(1600, 0.0f)));
        return !result && result.error() == WhisperTranscriptionError::engineClosed();
    }

    QTemporaryDir m_folder;
    std::shared_ptr<std::optional<QString>> m_located = std::make_shared<std::optional<QString>>();
    std::shared_ptr<std::atomic<int>> m_builds = std::make_shared<std::atomic<int>>(0);
    // While set, engines being built wait: a load that is surely still running.
    std::shared_ptr<std::atomic<bool>> m_holdBuilds = std::make_shared<std::atomic<bool>>(false);
    CaptureActivityCoordinator m_coordinator;
};

} // namespace

// A capture holds the coordinator: the new engine is built, but the one in use stays
// until the capture ends, and the model says why it waits. Then the old one is closed.
TEST_F(TranscriptionModelSwitchTest, SwapsEnginesOnlyWhileNoCaptureRuns)
{
    const auto model = loadedModel();
    const std::shared_ptr<WhisperEngine> firstEngine = model->engine();
    ASSERT_TRUE(m_coordinator.acquire(CaptureActivityCoordinator::Owner::longForm));

    *m_located = second();
    model->useLocatedModel();
    EXPECT_TRUE(model->isSwitching());
    EXPECT_EQ(model->switchStatus(), localized("models.switch_loading").arg("second.bin"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->switchStatus() == localized("models.switch_waiting").arg("second.bin"); }, 30000));
    QTest::qWait(100);
    EXPECT_EQ(model->engine(), firstEngine);
    EXPECT_EQ(model->modelPath(), first());
    EXPECT_FALSE(isClosed(firstEngine));

    QSignalSpy engineChanged(model.get(), &TranscriptionModel::engineChanged);
    m_coordinator.release(CaptureActivityCoordinator::Owner::longForm);
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(engineChanged.count(), 1);
    EXPECT_NE(model->engine(), firstEngine);
    EXPECT_EQ(model->modelPath(), second());
    EXPECT_EQ(model->switchStatus(), QString());
    EXPECT_EQ(model->status(), localized("transcription.loaded"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return isClosed(firstEngine); }, 10000));
    EXPECT_EQ(*m_builds, 2);
}

TEST_F(TranscriptionModelSwitchTest, AModelThatFailsToLoadLeavesTheOneInUse)
{
    const auto model = loadedModel();
    const std::shared_ptr<WhisperEngine> inUse = model->engine();
    QFile broken(m_folder.filePath(QStringLiteral("broken.bin")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("lmgg and nothing more");
    broken.close();

    *m_located = broken.fileName();
    model->useLocatedModel();
    ASSERT_TRUE(settled(*model));
    EXPECT_EQ(model->engine(), inUse);
    EXPECT_EQ(model->modelPath(), first());
    EXPECT_EQ(model->switchStatus(),
              localized("models.switch_failed")
                  .arg("broken.bin", localized("transcription.model_unusable").arg("broken.bin")));
    EXPECT_EQ(model->status(), localized("transcription.loaded"));
    EXPECT_FALSE(isClosed(inUse));
}

// Asked while a load runs, the model follows up once it ends; asked for the model it
// already runs, it builds nothing.
TEST_F(TranscriptionModelSwitchTest, ARequestDuringALoadIsFollowedUpOnce)
{
    const auto model = makeModel();
    *m_holdBuilds = true;
    model->loadModelIfNeeded();
    ASSERT_TRUE(QTest::qWaitFor([&] { return *m_builds == 1; }, 10000));
    *m_located = second();
    model->useLocatedModel();
    model->useLocatedModel();
    EXPECT_FALSE(model->isSwitching());
    *m_holdBuilds = false;
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->modelPath() == second() && !model->isSwitching(); }, 30000));
    EXPECT_EQ(*m_builds, 2);

    model->useLocatedModel();
    EXPECT_FALSE(model->isSwitching());
    EXPECT_EQ(*m_builds, 2);
}

// With no model at first, the one the user then provides is loaded at once.
TEST_F(TranscriptionModelSwitchTest, WithoutAnEngineTheLocatedModelIsLoaded)
{
    m_located->reset();
    const auto model = makeModel();
    model->loadModelIfNeeded();
    ASSERT_TRUE(settled(*model));
    EXPECT_FALSE(model->isReady());

    *m_located = second();
    m_coordinator.beginInstallingUpdate();
    model->useLocatedModel();
    EXPECT_TRUE(model->isLoading());
    ASSERT_TRUE(settled(*model));
    EXPECT_TRUE(model->isReady());
    EXPECT_EQ(model->modelPath(), second());
    EXPECT_EQ(model->status(), localized("transcription.loaded"));
}

// Quitting while a switch waits for a capture: the waiting engine is dropped and nothing
// takes the place of the engine shut down.
TEST_F(TranscriptionModelSwitchTest, ShutdownEndsASwitchThatWaits)
{
    const auto model = loadedModel();
    const std::shared_ptr<WhisperEngine> inUse = model->engine();
    ASSERT_TRUE(m_coordinator.acquire(CaptureActivityCoordinator::Owner::pushToTalk));
    *m_located = second();
    model->useLocatedModel();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return model->switchStatus() == localized("models.switch_waiting").arg("second.bin"); }, 30000));

    awaitTask(model->shutdown());
    EXPECT_FALSE(model->engine());
    EXPECT_TRUE(isClosed(inUse));
    m_coordinator.release(CaptureActivityCoordinator::Owner::pushToTalk);
    QTest::qWait(200);
    EXPECT_FALSE(model->engine());
    model->useLocatedModel();
    EXPECT_FALSE(model->isLoading());
}

#endif
