#include "dictation/KeySourceChain.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/QStringPrinter.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillvane;
using State = PushToTalkKeySource::State;

namespace {

// A way of watching the key that works, fails or answers later, as scripted.
class ScriptedSource : public PushToTalkKeySource {
public:
    ScriptedSource(std::optional<QString> failure, bool answersLater = false, bool grantsAccess = false)
        : m_failure(std::move(failure))
        , m_answersLater(answersLater)
        , m_grantsAccess(grantsAccess)
    {
    }

    bool hasAccess() const override { return !m_failure; }
    QCoro::Task<bool> requestAccess() override
    {
        ++accessRequests;
        if (!m_grantsAccess && m_failure)
            setState(State::unavailable, *m_failure);
        co_return m_grantsAccess;
    }
    void start() override
    {
        ++starts;
        if (m_answersLater)
            setState(State::starting);
        else
            answer();
    }
    void stop() override { setState(State::stopped); }
    void setKey(const QByteArray& keyName) override { key = keyName; }
    bool startRecordingKey() override { return recordsKeys; }

    void answer()
    {
        if (m_failure)
            setState(State::unavailable, *m_failure);
        else
            setState(State::listening);
    }
    void press(qint64 time) { emit keyChanged(true, time); }
    void pressAnother() { emit otherKeyPressed(); }
    void lose(const QString& reason) { setState(State::lost, reason); }

    int starts = 0;
    int accessRequests = 0;
    QByteArray key;
    bool recordsKeys = false;

private:
    std::optional<QString> m_failure;
    bool m_answersLater;
    bool m_grantsAccess;
};

struct Chain {
    explicit Chain(std::vector<ScriptedSource*> members)
    {
        std::vector<std::unique_ptr<PushToTalkKeySource>> owned;
        for (ScriptedSource* member : members)
            owned.emplace_back(member);
        sources = std::move(members);
        chain = std::make_unique<KeySourceChain>(std::move(owned));
    }
    std::vector<ScriptedSource*> sources;
    std::unique_ptr<KeySourceChain> chain;
};

} // namespace

// The first way that listens is the key; ways that fail, at once or later, hand over
// to the next, and only the listening one's edges and shortcuts count.
TEST(KeySourceChainTest, FallsThroughToTheFirstThatListens)
{
    Chain c({new ScriptedSource(QStringLiteral("not X11.")), new ScriptedSource(QStringLiteral("no portal."), true),
             new ScriptedSource(std::nullopt)});
    QSignalSpy edges(c.chain.get(), &PushToTalkKeySource::keyChanged);
    QSignalSpy shortcuts(c.chain.get(), &PushToTalkKeySource::otherKeyPressed);
    c.chain->start();
    EXPECT_EQ(c.chain->state(), State::starting);
    EXPECT_EQ(c.sources[2]->starts, 0);
    c.sources[1]->answer();
    EXPECT_EQ(c.chain->state(), State::listening);
    EXPECT_EQ(c.sources[2]->starts, 1);
    EXPECT_EQ(c.sources[0]->starts, 1);

    c.sources[0]->press(1);
    c.sources[2]->press(2);
    ASSERT_EQ(edges.count(), 1);
    EXPECT_EQ(edges.at(0).at(1).toLongLong(), 2);
    c.sources[0]->pressAnother();
    EXPECT_EQ(shortcuts.count(), 0);
    c.sources[2]->pressAnother();
    EXPECT_EQ(shortcuts.count(), 1);

    c.sources[2]->lose(QStringLiteral("keyboard gone."));
    EXPECT_EQ(c.chain->state(), State::lost);
    EXPECT_EQ(c.chain->reason(), QStringLiteral("keyboard gone."));
    c.chain->start();
    EXPECT_EQ(c.sources[0]->starts, 2) << "a new start did not try every way again";
}

// When no way works, the reason gives each one's; asking goes in order until granted.
TEST(KeySourceChainTest, NoneWorksSaysWhyEachFailed)
{
    Chain c({new ScriptedSource(QStringLiteral("not X11."), false, false),
             new ScriptedSource(QStringLiteral("not bound."), false, true),
             new ScriptedSource(QStringLiteral("no keyboard."))});
    EXPECT_FALSE(c.chain->hasAccess());
    c.chain->start();
    EXPECT_EQ(c.chain->state(), State::unavailable);
    EXPECT_EQ(c.chain->reason(), QStringLiteral("not X11. not bound. no keyboard."));

    EXPECT_TRUE(awaitTask(c.chain->requestAccess()));
    EXPECT_EQ(c.sources[0]->accessRequests, 1);
    EXPECT_EQ(c.sources[1]->accessRequests, 1);
    EXPECT_EQ(c.sources[2]->accessRequests, 0);

    Chain refusing({new ScriptedSource(QStringLiteral("not X11.")), new ScriptedSource(QStringLiteral("declined."))});
    EXPECT_FALSE(awaitTask(refusing.chain->requestAccess()));
    EXPECT_EQ(refusing.chain->reason(), QStringLiteral("not X11. declined."));
}
