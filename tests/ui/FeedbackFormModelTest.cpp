#include "ui/FeedbackFormModel.h"
#include "ui/PresentedSheets.h"

#include "core/Localization.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <optional>

using namespace quillvane;

namespace {

// Answers each submission with the next scripted outcome once released.
class FakeFeedbackService : public FeedbackService {
public:
    FakeFeedbackService()
        : FeedbackService(nullptr)
    {
    }

    Result<FeedbackSubmission, FeedbackError> makeRecord(FeedbackSubmission::Kind kind, const QString& description,
                                                         const QString& name, const QString& email) override
    {
        records.push_back({kind, description, name, email});
        if (recordError)
            return *recordError;
        FeedbackSubmission submission;
        submission.description = description;
        return submission;
    }

    QCoro::Task<Result<void, FeedbackError>> submit(FeedbackSubmission) override
    {
        ++submissions;
        while (!released)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        released = false;
        const Result<void, FeedbackError> outcome = outcomes.front();
        outcomes.pop_front();
        co_return outcome;
    }

    struct Input {
        FeedbackSubmission::Kind kind;
        QString description, name, email;
    };
    std::vector<Input> records;
    std::optional<FeedbackError> recordError;
    std::deque<Result<void, FeedbackError>> outcomes;
    bool released = false;
    int submissions = 0;
};

void fill(FeedbackFormModel& form)
{
    form.setCategory(1);
    form.setDetails(QStringLiteral("  It crashed.  "));
    form.setName(QStringLiteral("Ann"));
    form.setEmail(QStringLiteral("ann@example"));
}

} // namespace

TEST(FeedbackFormModelTest, SendingIsOneAttemptAndSuccessEmptiesTheForm)
{
    FakeFeedbackService service;
    FeedbackFormModel form;
    form.setService(&service);
    EXPECT_FALSE(form.canSend());
    form.setDetails(QStringLiteral(" \n\t "));
    EXPECT_FALSE(form.canSend()) << "white space only";
    fill(form);
    ASSERT_TRUE(form.canSend());

    service.outcomes.push_back({});
    form.send();
    EXPECT_TRUE(form.isSending());
    EXPECT_FALSE(form.canSend());
    form.send();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.submissions == 1; }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(service.submissions, 1) << "a second press while sending";
    ASSERT_EQ(service.records.size(), 1u);
    EXPECT_EQ(service.records[0].kind, FeedbackSubmission::Kind::bug);
    EXPECT_EQ(service.records[0].description, QStringLiteral("  It crashed.  "));

    service.released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isSending(); }, 5000));
    EXPECT_TRUE(form.hasSubmitted());
    EXPECT_EQ(form.details(), QString());
    EXPECT_EQ(form.name(), QString());
    EXPECT_EQ(form.email(), QString());
    EXPECT_EQ(form.category(), 0);
    EXPECT_EQ(form.submissionError(), QString());
}

// A failure keeps everything typed; the next attempt clears the old error at once and
// its own failure replaces it.
TEST(FeedbackFormModelTest, FailuresKeepTheInputAndReplaceTheError)
{
    FakeFeedbackService service;
    FeedbackFormModel form;
    form.setService(&service);
    fill(form);

    service.recordError = FeedbackError::email;
    form.send();
    EXPECT_FALSE(form.isSending());
    EXPECT_EQ(form.submissionError(), localized("feedback.error_email"));
    EXPECT_EQ(service.submissions, 0) << "a refused record sends nothing";
    EXPECT_EQ(form.email(), QStringLiteral("ann@example"));

    service.recordError.reset();
    service.outcomes.push_back(FeedbackError::rateLimited);
    form.send();
    EXPECT_EQ(form.submissionError(), QString()) << "cleared as the attempt starts";
    service.released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isSending(); }, 5000));
    EXPECT_EQ(form.submissionError(), localized("feedback.error_rate"));
    EXPECT_FALSE(form.hasSubmitted());
    EXPECT_EQ(form.details(), QStringLiteral("  It crashed.  "));
    EXPECT_EQ(form.name(), QStringLiteral("Ann"));
    EXPECT_EQ(form.category(), 1);

    service.outcomes.push_back(FeedbackError::uncertain);
    service.released = true;
    form.send();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isSending(); }, 5000));
    EXPECT_EQ(form.submissionError(), localized("feedback.error_uncertain"));
}

TEST(FeedbackFormModelTest, AFormGoneWhileSendingIsLeftAlone)
{
    FakeFeedbackService service;
    auto* form = new FeedbackFormModel;
    form->setService(&service);
    fill(*form);
    service.outcomes.push_back({});
    form->send();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.submissions == 1; }, 5000));
    delete form;
    service.released = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.outcomes.empty(); }, 5000));
}

TEST(PresentedSheetsTest, OpenUntilClosedOrDestroyed)
{
    PresentedSheets sheets;
    QSignalSpy changes(&sheets, &PresentedSheets::anyChanged);
    QObject first;
    auto* second = new QObject;
    EXPECT_FALSE(sheets.any());
    sheets.opened(&first);
    sheets.opened(second);
    sheets.opened(&first);
    EXPECT_TRUE(sheets.any());
    sheets.closed(&first);
    EXPECT_TRUE(sheets.any());
    delete second;
    EXPECT_FALSE(sheets.any());
    EXPECT_EQ(changes.size(), 2);
}
