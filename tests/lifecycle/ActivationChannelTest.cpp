#include "lifecycle/ActivationChannel.h"

#include <QFuture>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

using namespace quillvane;
using Reply = ActivationChannel::CommandReply;

namespace {

const QString kName = QStringLiteral("app.test.activate.1");

// A later launch's command, sent from another thread as from another process, while the
// primary's event loop answers it.
std::optional<Reply> send(const ActivationChannel& sender, const QByteArray& command)
{
    QFuture<std::optional<Reply>> sending = QtConcurrent::run([&] { return sender.sendCommand(kName, command); });
    if (!QTest::qWaitFor([&] { return sending.isFinished(); }, 20000))
        return Reply::noAnswer;
    return sending.result();
}

// Commands reach the handler and come back answered; a request to be shown, also from a
// sender that leaves without a word, is no command.
TEST(ActivationChannelTest, CommandsAreAnsweredAndActivationsStayActivations)
{
    QTemporaryDir runtime;
    ActivationChannel primary(runtime.path());
    const ActivationChannel later(runtime.path());
    EXPECT_EQ(send(later, "push-to-talk press"), std::nullopt) << "a command reached nobody";

    ASSERT_TRUE(primary.observe(kName));
    QList<QByteArray> handled;
    QSignalSpy activations(&primary, &ActivationChannel::requestReceived);
    EXPECT_EQ(send(later, "push-to-talk press"), Reply::unknown) << "no handler yet";
    primary.setCommandHandler([&](const QByteArray& command) {
        handled << command;
        return command.startsWith("push-to-talk");
    });
    EXPECT_EQ(send(later, "push-to-talk press"), Reply::done);
    EXPECT_EQ(send(later, "rewind tape"), Reply::unknown);
    EXPECT_EQ(handled, (QList<QByteArray>{"push-to-talk press", "rewind tape"}));
    EXPECT_EQ(activations.count(), 0);

    ASSERT_TRUE(later.post(kName));
    ASSERT_TRUE(QTest::qWaitFor([&] { return activations.count() == 1; }, 5000));
    QLocalSocket silent;
    silent.connectToServer(runtime.filePath(kName));
    ASSERT_TRUE(silent.waitForConnected(5000));
    silent.disconnectFromServer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return activations.count() == 2; }, 5000));
    EXPECT_EQ(handled.size(), 2);
}

} // namespace
