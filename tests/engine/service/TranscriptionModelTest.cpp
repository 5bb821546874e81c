#include "core/Localization.h"
#include "engine/service/TranscriptionModel.h"
#include "tests/support/AwaitTask.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace quillvane;

namespace {

struct CountingFactory {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::optional<QString> modelPath = QStringLiteral("/models/ggml-base.bin");

    TranscriptionModel::ModelLocator locator() const
    {
        return [path = modelPath] { return path; };
    }
    // Builds with the real engine, so a path that is no model fails as it would for a user.
    TranscriptionModel::EngineFactory factory() const
    {
        return [calls = calls](const QString& path) {
            ++*calls;
            return WhisperEngine::create(path);
        };
    }
};

bool waitUntilLoaded(const TranscriptionModel& model)
{
    return QTest::qWaitFor([&] { return !model.isLoading(); }, 30000);
}

} // namespace

TEST(TranscriptionModelTest, StartsIdle)
{
    const CountingFactory factory;
    const TranscriptionModel model(factory.locator(), factory.factory());
    EXPECT_EQ(model.status(), localized("transcription.ready"));
    EXPECT_FALSE(model.isLoading());
    EXPECT_FALSE(model.engine());
}

TEST(TranscriptionModelTest, MissingResourceFailsWithoutABackgroundTask)
{
    CountingFactory factory;
    factory.modelPath.reset();
    TranscriptionModel model(factory.locator(), factory.factory());
    model.loadModelIfNeeded();
    EXPECT_TRUE(model.isLoading());
    ASSERT_TRUE(waitUntilLoaded(model));
    EXPECT_EQ(*factory.calls, 0);
    EXPECT_EQ(model.status(), localized("transcription.model_not_installed"));
    EXPECT_FALSE(model.hasUnusableModel());
}

TEST(TranscriptionModelTest, TwoRequestsStartOneLoadAndAFailureCanBeRetried)
{
    CountingFactory factory;
    factory.modelPath = QStringLiteral("/nonexistent/ggml-base.bin");
    TranscriptionModel model(factory.locator(), factory.factory());
    QSignalSpy loading(&model, &TranscriptionModel::isLoadingChanged);

    model.loadModelIfNeeded();
    model.loadModelIfNeeded();
    EXPECT_TRUE(model.isLoading());
    EXPECT_EQ(model.status(), localized("transcription.loading"));
    ASSERT_TRUE(waitUntilLoaded(model));
    EXPECT_EQ(*factory.calls, 1);
    EXPECT_EQ(loading.count(), 2);
    EXPECT_FALSE(model.engine());
    EXPECT_EQ(model.status(), localized("transcription.model_unusable").arg("ggml-base.bin"));
    EXPECT_TRUE(model.hasUnusableModel());

    model.loadModelIfNeeded();
    ASSERT_TRUE(waitUntilLoaded(model));
    EXPECT_EQ(*factory.calls, 2);
}

TEST(TranscriptionModelTest, ShutdownWithoutEngineReturnsAtOnce)
{
    const CountingFactory factory;
    TranscriptionModel model(factory.locator(), factory.factory());
    awaitTask(model.shutdown());
    EXPECT_FALSE(model.engine());
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(model.status(), localized("transcription.ready"));
}

TEST(TranscriptionModelTest, ShutdownDuringALoadLeavesItRunning)
{
    CountingFactory factory;
    factory.modelPath = QStringLiteral("/nonexistent/ggml-base.bin");
    TranscriptionModel model(factory.locator(), factory.factory());
    model.loadModelIfNeeded();
    awaitTask(model.shutdown());
    EXPECT_TRUE(model.isLoading());
    ASSERT_TRUE(waitUntilLoaded(model));
    EXPECT_FALSE(model.engine());
}

#ifdef QUILLVANE_FIXTURE_MODEL
TEST(TranscriptionModelTest, LoadsOnceThenShutsDown)
{
    CountingFactory factory;
    factory.modelPath = QStringLiteral(QUILLVANE_FIXTURE_MODEL);
    TranscriptionModel model(factory.locator(), factory.factory());
    model.loadModelIfNeeded();
    ASSERT_TRUE(waitUntilLoaded(model));
    ASSERT_TRUE(model.engine());
    EXPECT_EQ(model.status(), localized("transcription.loaded"));

    model.loadModelIfNeeded();
    EXPECT_FALSE(model.isLoading());
    EXPECT_EQ(*factory.calls, 1);

    const std::shared_ptr<WhisperEngine> engine = model.engine();
    awaitTask(model.shutdown());
    EXPECT_FALSE(model.engine());
    EXPECT_EQ(model.status(), localized("transcription.loaded"));
    const auto afterShutdown = awaitTask(engine->transcribe(std::vector<float>(16000, 0.0f)));
    ASSERT_FALSE(afterShutdown);
    EXPECT_EQ(afterShutdown.error(), WhisperTranscriptionError::engineClosed());
}
#endif
