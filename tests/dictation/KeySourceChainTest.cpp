#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "dictation/CommandKeySource.h"
#include "dictation/KeySourceChain.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/QStringPrinter.h"

#include <QSignalSpy>
#include <QTemporaryDir>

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
    void listenSaying(const QString& reason) { setState(State::listening, reason); }

    int starts = 0;
    int accessRequests = 0;
    QByteArray key;
    bool recordsKeys = false;

private:
    std::optional<QString> m_failure;
    bool m_answersLater;
    bool m_grantsAccess;
};

std::vector<std::unique_ptr<PushToTalkKeySource>> ownedSources(ScriptedSource* source)
{
    std::vector<std::unique_ptr<PushToTalkKeySource>> owned;
    owned.emplace_back(source);
    return owned;
}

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

// The desktop's own bindings work beside whichever way listens, and only while the
// key is on.
TEST(KeySourceChainTest, CommandsWorkBesideTheListeningWay)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    defaults.setBool(QString::fromLatin1(CommandKeySource::usedKey), true);
    auto* listening = new ScriptedSource(std::nullopt);
    auto commands = std::make_unique<CommandKeySource>(defaults);
    CommandKeySource* command = commands.get();
    KeySourceChain chain(ownedSources(listening), std::move(commands));
    QSignalSpy edges(&chain, &PushToTalkKeySource::keyChanged);
    command->receive("press");
    EXPECT_EQ(edges.count(), 0) << "a stopped key dictated";

    chain.start();
    EXPECT_EQ(chain.state(), State::listening);
    command->receive("press");
    listening->press(1);
    command->receive("release");
    ASSERT_EQ(edges.count(), 3);
    EXPECT_TRUE(edges.at(0).at(0).toBool());
    EXPECT_FALSE(edges.at(2).at(0).toBool());
}

// Where no way watches the key, the reason says a binding would; the first command from
// one makes the key work at once and in every later start.
TEST(KeySourceChainTest, AFirstCommandMakesTheKeyWorkWhereNoWayDoes)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    auto commands = std::make_unique<CommandKeySource>(defaults);
    CommandKeySource* command = commands.get();
    KeySourceChain chain(ownedSources(new ScriptedSource(QStringLiteral("no portal."))), std::move(commands));
    QSignalSpy access(&chain, &PushToTalkKeySource::accessChanged);
    QSignalSpy edges(&chain, &PushToTalkKeySource::keyChanged);
    chain.start();
    EXPECT_EQ(chain.state(), State::unavailable);
    EXPECT_EQ(chain.reason(), QStringLiteral("no portal. ") + localized("ptt.key_reason_no_command_binding"));
    EXPECT_FALSE(chain.hasAccess());
    EXPECT_FALSE(awaitTask(chain.requestAccess()));

    command->receive("press");
    EXPECT_EQ(access.count(), 1);
    EXPECT_TRUE(chain.hasAccess());
    EXPECT_EQ(chain.state(), State::listening);
    ASSERT_EQ(edges.count(), 1);
    EXPECT_TRUE(edges.at(0).at(0).toBool());

    KeySourceChain later(ownedSources(new ScriptedSource(QStringLiteral("no portal."))),
                         std::make_unique<CommandKeySource>(defaults));
    later.start();
    EXPECT_EQ(later.state(), State::listening);
}

// A way that listens with a reason (a desktop whose shortcut reports presses only)
// passes the reason on.
TEST(KeySourceChainTest, AListeningWaysReasonIsTheChains)
{
    auto* toggled = new ScriptedSource(std::nullopt);
    KeySourceChain chain(ownedSources(toggled));
    chain.start();
    toggled->listenSaying(QStringLiteral("press once to start, again to stop."));
    EXPECT_EQ(chain.state(), State::listening);
    EXPECT_EQ(chain.reason(), QStringLiteral("press once to start, again to stop."));
}
