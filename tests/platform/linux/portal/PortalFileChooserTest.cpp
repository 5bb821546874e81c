// The file chooser against a desktop portal on the session bus, played by a program of
// the tests: what the dialog is asked for, and each way the user or the portal answers.
#include "platform/linux/filechooser/PortalFileChooser.h"
#include "tests/platform/linux/portal/DesktopPortalProcess.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/QStringPrinter.h"

#include <QDBusConnection>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
using Portal = quillvane::testing::DesktopPortalProcess;

namespace {

const FileChoiceRequest kRequest{QStringLiteral("Choose a Whisper Model File"), QStringLiteral("Whisper models"),
                                 {QStringLiteral("*.bin")}};

class PortalFileChooserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the session bus of tools/with-test-services.sh";
    }

    // Opens the chooser, answers its dialog with the command once it shows, and returns
    // what the chooser made of the answer.
    Result<QString, FileChoiceError> choose(Portal& portal, const QByteArray& answer)
    {
        std::optional<Result<QString, FileChoiceError>> result;
        auto run = [](PortalFileChooser& chooser,
                      std::optional<Result<QString, FileChoiceError>>& out) -> QCoro::Task<> {
            QCoro::Task<Result<QString, FileChoiceError>> choosing = chooser.chooseFileToOpen(kRequest, nullptr);
            out.emplace(co_await choosing);
        };
        QCoro::Task<> running = run(m_chooser, result);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !portal.lastDialog().isEmpty(); }, 10000))
            << "the portal was never asked for a dialog";
        portal.tell(answer);
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 10000)) {
            ADD_FAILURE() << "no answer came";
            return FileChoiceError::failed;
        }
        return *result;
    }

    PortalFileChooser m_chooser{QDBusConnection::sessionBus()};
};

// The portal's dialog is asked for with the title, the model files' filter and as a
// dialog of the window; a file chosen there comes back as its path.
TEST_F(PortalFileChooserTest, AFileChosenInThePortalsDialogIsItsPath)
{
    Portal portal({QStringLiteral("--file-chooser")});
    ASSERT_TRUE(portal.isReady());
    ASSERT_TRUE(awaitTask(m_chooser.isOffered()));

    const auto chosen = choose(portal, "choose file:///home/someone/my%20model.bin");
    ASSERT_TRUE(chosen.hasValue());
    EXPECT_EQ(chosen.value(), QStringLiteral("/home/someone/my model.bin"));
    EXPECT_EQ(portal.lastDialog(), QStringLiteral("Choose a Whisper Model File\t\tWhisper models:0=*.bin\tmodal"));
}

// Every other answer is no file: the user's cancel apart from a portal that failed,
// answered nothing usable, or went away with its dialog open.
TEST_F(PortalFileChooserTest, EveryOtherAnswerIsNoFile)
{
    struct Case {
        const char* answer;
        FileChoiceError error;
    };
    const Case cases[] = {
        {"cancel", FileChoiceError::cancelled},
        {"fail", FileChoiceError::failed},
        {"choose not-a-file-address", FileChoiceError::failed},
        {"leave", FileChoiceError::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Portal portal({QStringLiteral("--file-chooser")});
        ASSERT_TRUE(portal.isReady());
        const auto chosen = choose(portal, c.answer);
        ASSERT_FALSE(chosen.hasValue());
        EXPECT_EQ(chosen.error(), c.error);
    }
}

// Without a portal, or with one whose desktop has no file chooser, there is none to
// offer, and asking fails at once instead of waiting.
TEST_F(PortalFileChooserTest, NoPortalOrOneWithoutFilesOffersNone)
{
    EXPECT_FALSE(awaitTask(m_chooser.isOffered()));
    const auto withoutPortal = awaitTask(m_chooser.chooseFileToOpen(kRequest, nullptr));
    ASSERT_FALSE(withoutPortal.hasValue());
    EXPECT_EQ(withoutPortal.error(), FileChoiceError::failed);

    Portal settingsOnly({QStringLiteral("--settings")});
    ASSERT_TRUE(settingsOnly.isReady());
    EXPECT_FALSE(awaitTask(m_chooser.isOffered()));
}

} // namespace
