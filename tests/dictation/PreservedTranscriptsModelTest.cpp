#include "dictation/PreservedTranscriptsModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillvane;

namespace {

struct Attempt : PushToTalkUsageAttempt {};

} // namespace

// Entries keep their order and their usage attempt; copying hands the attempt out
// exactly once, so a usage outcome is never reported twice for one dictation.
TEST(PreservedTranscriptsModelTest, CopyingHandsTheAttemptOutOnce)
{
    PreservedTranscriptsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy countSpy(&model, &PreservedTranscriptsModel::countChanged);
    const auto attempt = std::make_shared<Attempt>();

    const QUuid first = model.append(QStringLiteral("first"), attempt);
    const QUuid second = model.append(QStringLiteral("second"), nullptr);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(countSpy.count(), 2);
    EXPECT_NE(first, second);
    EXPECT_EQ(model.data(model.index(0), PreservedTranscriptsModel::TextRole).toString(), QStringLiteral("first"));
    EXPECT_EQ(model.data(model.index(1), PreservedTranscriptsModel::IdRole).toUuid(), second);
    EXPECT_TRUE(model.hasUncopiedEntry());

    QSignalSpy changedSpy(&model, &QAbstractItemModel::dataChanged);
    EXPECT_EQ(model.markCopied(first), attempt);
    EXPECT_EQ(model.markCopied(first), nullptr);
    EXPECT_EQ(changedSpy.count(), 1);
    EXPECT_TRUE(model.data(model.index(0), PreservedTranscriptsModel::WasCopiedRole).toBool());
    EXPECT_EQ(model.entry(first)->usageAttempt, nullptr);
    EXPECT_TRUE(model.hasUncopiedEntry());

    model.markCopied(second);
    EXPECT_FALSE(model.hasUncopiedEntry());
    EXPECT_EQ(model.rowCount(), 2);
}

TEST(PreservedTranscriptsModelTest, UnknownIdChangesNothing)
{
    PreservedTranscriptsModel model;
    model.append(QStringLiteral("kept"), std::make_shared<Attempt>());
    EXPECT_EQ(model.markCopied(QUuid::createUuid()), nullptr);
    EXPECT_FALSE(model.entry(QUuid::createUuid()).has_value());
    EXPECT_TRUE(model.hasUncopiedEntry());
    EXPECT_NE(model.entries().front().usageAttempt, nullptr);
}
