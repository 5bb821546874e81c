// Insertion into real GTK 4, GTK 3 and Qt fields of Wayland clients under the test
// session's headless sway (tools/with-test-services.sh) and under a headless mutter, as
// on GNOME: through the accessibility bus as the application does it, and through each
// of the compositor's ways of typing alone, every text verified by reading the field
// back and by the field's own copy.
#include "dictation/TextInserter.h"
#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "tests/platform/linux/accessibility/DictatedTexts.h"
#include "tests/platform/linux/wayland/TypingWays.h"
#include "tests/platform/linux/accessibility/TextTargetProcess.h"
#include "core/Localization.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/MutterTestSession.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/WaylandTestSession.h"

#include "protocols/input-method-unstable-v2-client.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace quillvane {
namespace {

using testing::TargetField;
using testing::TextTargetProcess;
using Toolkit = TextTargetProcess::Toolkit;
using Kind = InsertionOutcome::Kind;
using testing::Way;
using testing::describe;
using testing::wayName;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
namespace session = testing::wayland;

// The desktops the targets run on: the test session's sway, or GNOME's mutter.
enum class Desktop { sway, gnome };

// mutter, started by the first case that needs it and kept for the run.
std::unique_ptr<testing::MutterTestSession> sharedMutter;

testing::MutterTestSession& mutter()
{
    if (!sharedMutter)
        sharedMutter = std::make_unique<testing::MutterTestSession>();
    return *sharedMutter;
}

// Why the desktop's cases cannot run; empty when they can.
QString unavailableReason(Desktop desktop)
{
    if (desktop == Desktop::sway)
        return session::unavailableReason();
    if (QString reason = testing::MutterTestSession::unavailableReason(); !reason.isEmpty())
        return reason;
    return mutter().failure();
}

QProcessEnvironment targetEnvironment(Desktop desktop, Toolkit toolkit)
{
    QProcessEnvironment environment =
        desktop == Desktop::sway ? session::clientEnvironment() : mutter().clientEnvironment();
    if (toolkit == Toolkit::qt)
        environment.insert(u"QT_QPA_PLATFORM"_s, u"wayland"_s);
    return environment;
}

// One window of each toolkit for the whole run: starting a toolkit is the slow part. No
// test tells mutter which window to focus (its D-Bus interfaces have no way to), so
// under mutter a target is the only window, focused as it maps; and a window that sway
// focuses says it is active as well, so one desktop's windows go before the other's come.
std::map<std::pair<Desktop, Toolkit>, std::unique_ptr<TextTargetProcess>> sharedTargets;

class SharedTargetsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // This process inspects the bus as the application does in a Wayland session: the
        // X server the other tests use is not where these windows are.
        qputenv("XDG_SESSION_TYPE", "wayland");
        qunsetenv("DISPLAY");
    }
    void TearDown() override
    {
        sharedTargets.clear();
        sharedMutter.reset();
    }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new SharedTargetsEnvironment);

TextTargetProcess& sharedTarget(Toolkit toolkit, Desktop desktop = Desktop::sway)
{
    const std::pair key{desktop, toolkit};
    std::erase_if(sharedTargets, [&](const auto& target) {
        return target.first.first != desktop || (desktop == Desktop::gnome && target.first != key);
    });
    auto& target = sharedTargets[key];
    if (!target || !target->isRunning())
        target = std::make_unique<TextTargetProcess>(toolkit, targetEnvironment(desktop, toolkit));
    return *target;
}

struct FieldCase {
    Toolkit toolkit;
    const char* field;
    Way way;
    // Where the way cannot reach the field: why, and the field is left as it was.
    std::optional<FocusTypingRefusal> refusal = std::nullopt;
    Desktop desktop = Desktop::sway;
};

std::string caseName(const FieldCase& c)
{
    const char* toolkit = c.toolkit == Toolkit::gtk ? "Gtk3" : c.toolkit == Toolkit::gtk4 ? "Gtk4" : "Qt";
    return std::string(c.desktop == Desktop::gnome ? "Gnome" : "") + toolkit + c.field + "By" + wayName(c.way);
}

class WaylandTargets : public ::testing::Test {
protected:
    void SetUp() override { skipUnless(Desktop::sway); }

    void skipUnless(Desktop desktop)
    {
        if (const QString reason = unavailableReason(desktop); !reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }

    // The compositor's ways and the insertion through them, as the application has them on
    // the desktop.
    testing::SessionWays& waysOn(Desktop desktop)
    {
        if (desktop == Desktop::sway)
            return ways;
        if (!gnomeWays)
            gnomeWays = std::make_unique<testing::SessionWays>(bus, mutter().display(), u"GNOME"_s);
        return *gnomeWays;
    }

    // Gives the target's window the desktop's focus and the field the window's, and waits
    // until the bus shows the field focused and holding `start` with the caret at its end.
    std::optional<FocusedTextTarget> focusAndCapture(TextTargetProcess& target, const QString& field,
                                                     const QString& start, Desktop desktop = Desktop::sway)
    {
        // The window shows a moment after the toolkit has started.
        const QString focusWindow = u"[pid=%1] focus"_s.arg(target.processID());
        for (QDeadlineTimer deadline(30s); desktop == Desktop::sway && !session::swayCommand(focusWindow);) {
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "sway did not show the window of " << target.processID();
                return std::nullopt;
            }
            QCoro::waitFor(QCoro::sleepFor(100ms));
        }
        target.focus(field);
        target.set(field, start);
        target.select(field, start.size(), start.size());
        QString lastSeen = u"nothing focused"_s;
        for (QDeadlineTimer deadline(30s); !deadline.hasExpired();) {
            std::optional<FocusedTextTarget> captured =
                awaitTask(waysOn(desktop).inserter.inspectFocusedTarget()).target;
            if (captured && captured->processID == target.processID()) {
                const auto read = awaitTask(bus.readText(captured->element));
                if (read && read.value() == TextState{start, start.size(), 0})
                    return captured;
                lastSeen = read ? u"the field reading "_s + read.value().text : u"an unreadable field"_s;
            }
            QCoro::waitFor(QCoro::sleepFor(50ms));
        }
        ADD_FAILURE() << "the " << field.toStdString() << " was not seen focused; last seen: " << lastSeen.toStdString();
        return std::nullopt;
    }

    // Waits until the field's own copy shows `expected`; what it showed last.
    QString awaitOwnCopy(TextTargetProcess& target, const QString& field, const QString& expected)
    {
        TargetField seen;
        for (QDeadlineTimer deadline(15s); !deadline.hasExpired();) {
            seen = target.get(field);
            if (seen.text == expected)
                break;
            QCoro::waitFor(QCoro::sleepFor(50ms));
        }
        return seen.text;
    }

    AtSpiAccessibility bus;
    testing::SessionWays ways{bus};
    std::unique_ptr<testing::SessionWays> gnomeWays;
    InputMethodTyping& inputMethod = ways.inputMethod;
    TextInserter& inserter = ways.inserter;
};

class EachFieldEachWay : public WaylandTargets, public ::testing::WithParamInterface<FieldCase> {
protected:
    void SetUp() override { skipUnless(GetParam().desktop); }
};

TEST_P(EachFieldEachWay, EveryTextLandsWholeAndReadsBack)
{
    const FieldCase& c = GetParam();
    TextTargetProcess& target = sharedTarget(c.toolkit, c.desktop);
    ASSERT_TRUE(target.isRunning());
    testing::SessionWays& desktopWays = waysOn(c.desktop);
    const QString field = QString::fromLatin1(c.field);
    const QString start = u"ab"_s;
    for (const QString& text : testing::dictatedTexts) {
        SCOPED_TRACE(text.toStdString());
        const auto captured = focusAndCapture(target, field, start, c.desktop);
        ASSERT_TRUE(captured);
        const QString expected = start + text;

        if (c.way == Way::application) {
            const InsertionOutcome outcome = awaitTask(desktopWays.inserter.insertText(text, *captured, std::nullopt));
            EXPECT_EQ(outcome.kind, Kind::verified) << describe(outcome);
        } else {
            const auto typed = awaitTask(desktopWays.alone(c.way).type(text));
            if (c.refusal) {
                ASSERT_FALSE(typed);
                EXPECT_EQ(typed.error(), *c.refusal);
                EXPECT_EQ(target.get(field).text, start);
                continue;
            }
            ASSERT_TRUE(typed) << "refused: " << int(typed.error());
        }

        EXPECT_EQ(awaitOwnCopy(target, field, expected), expected);
        const auto read = awaitTask(bus.readText(captured->element));
        ASSERT_TRUE(read);
        EXPECT_EQ(read.value().text, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, EachFieldEachWay,
    ::testing::Values(FieldCase{Toolkit::gtk4, "entry", Way::application},
                      FieldCase{Toolkit::gtk4, "entry", Way::inputMethod},
                      FieldCase{Toolkit::gtk4, "entry", Way::virtualKeyboard},
                      FieldCase{Toolkit::gtk4, "textview", Way::application},
                      FieldCase{Toolkit::gtk4, "textview", Way::inputMethod},
                      FieldCase{Toolkit::gtk4, "textview", Way::virtualKeyboard},
                      FieldCase{Toolkit::gtk, "entry", Way::application},
                      FieldCase{Toolkit::gtk, "entry", Way::inputMethod},
                      FieldCase{Toolkit::gtk, "entry", Way::virtualKeyboard},
                      FieldCase{Toolkit::qt, "entry", Way::application},
                      // Qt 6.4 speaks no text input protocol that sway serves.
                      FieldCase{Toolkit::qt, "entry", Way::inputMethod, FocusTypingRefusal::noTextInput},
                      FieldCase{Toolkit::qt, "entry", Way::virtualKeyboard},
                      // GNOME offers neither way of typing: the fields take the text
                      // through the accessibility bus alone.
                      FieldCase{Toolkit::gtk4, "entry", Way::application, {}, Desktop::gnome},
                      FieldCase{Toolkit::gtk4, "textview", Way::application, {}, Desktop::gnome},
                      FieldCase{Toolkit::gtk, "entry", Way::application, {}, Desktop::gnome}),
    [](const auto& info) { return caseName(info.param); });

// An input method of another program on the seat, as IBus or fcitx hold it.
class HeldInputMethod {
public:
    HeldInputMethod() : m_connection(WaylandConnection::openNow(session::display(), 5s))
    {
        if (!m_connection)
            return;
        m_manager = static_cast<zwp_input_method_manager_v2*>(
            m_connection->bind(&zwp_input_method_manager_v2_interface, 1));
        if (m_manager && m_connection->seat())
            m_inputMethod = zwp_input_method_manager_v2_get_input_method(m_manager, m_connection->seat());
        m_held = m_inputMethod && m_connection->roundtripNow(5s);
    }
    ~HeldInputMethod()
    {
        if (m_inputMethod)
            zwp_input_method_v2_destroy(m_inputMethod);
        if (m_manager)
            zwp_input_method_manager_v2_destroy(m_manager);
    }
    bool isHeld() const { return m_held; }

private:
    std::unique_ptr<WaylandConnection> m_connection;
    zwp_input_method_manager_v2* m_manager = nullptr;
    zwp_input_method_v2* m_inputMethod = nullptr;
    bool m_held = false;
};

// GTK 3's "ignoring" entry takes only what keys type: the input method's text does not
// arrive, and the virtual keyboard comes next; with another input method on the seat,
// ours steps aside at once and the virtual keyboard types.
TEST_F(WaylandTargets, TheKeyboardTypesWhereTheInputMethodCannotAndWhenAnotherHoldsTheSeat)
{
    TextTargetProcess& target = sharedTarget(Toolkit::gtk);
    const QString field = u"ignoring"_s;
    const QString text = u" é 中文 😀"_s;
    for (const bool anotherInputMethod : {false, true}) {
        SCOPED_TRACE(anotherInputMethod ? "another input method holds the seat" : "no other input method");
        std::optional<HeldInputMethod> held;
        if (anotherInputMethod) {
            held.emplace();
            ASSERT_TRUE(held->isHeld());
        }
        const auto captured = focusAndCapture(target, field, u"ab"_s);
        ASSERT_TRUE(captured);
        if (anotherInputMethod) {
            const auto stepsAside = awaitTask(inputMethod.type(text));
            ASSERT_FALSE(stepsAside);
            EXPECT_EQ(stepsAside.error(), FocusTypingRefusal::seatTaken);
        }

        const InsertionOutcome outcome = awaitTask(inserter.insertText(text, *captured, std::nullopt));

        EXPECT_EQ(outcome.kind, Kind::verified) << describe(outcome);
        EXPECT_EQ(awaitOwnCopy(target, field, u"ab"_s + text), u"ab"_s + text);
    }
}

// On GNOME, a field whose accessible writes have no effect (as a browser's) cannot be
// typed into by any way: the text is not called inserted, the field is left as it was,
// and the words name GNOME and what would let dictation type there.
class OnGnome : public WaylandTargets {
protected:
    void SetUp() override { skipUnless(Desktop::gnome); }
};

TEST_F(OnGnome, AFieldThatRefusesTheBusIsLeftAsItWasAndTheWordsSayWhy)
{
    TextTargetProcess& target = sharedTarget(Toolkit::gtk, Desktop::gnome);
    const QString field = u"ignoring"_s;
    const auto captured = focusAndCapture(target, field, u"ab"_s, Desktop::gnome);
    ASSERT_TRUE(captured);
    for (const Way way : {Way::inputMethod, Way::virtualKeyboard}) {
        SCOPED_TRACE(wayName(way));
        const auto typed = awaitTask(waysOn(Desktop::gnome).alone(way).type(u"cd"_s));
        ASSERT_FALSE(typed);
        EXPECT_EQ(typed.error(), FocusTypingRefusal::notOffered);
    }

    const InsertionOutcome outcome =
        awaitTask(waysOn(Desktop::gnome).inserter.insertText(u" é 中文 😀"_s, *captured, std::nullopt));

    EXPECT_EQ(outcome.kind, Kind::failed) << describe(outcome);
    EXPECT_EQ(outcome.failure, InsertionFailure::cannotType);
    EXPECT_EQ(insertionFailureStatus(outcome), localized("ptt.status_typing_not_offered_gnome"));
    EXPECT_EQ(target.get(field).text, u"ab"_s);
    const auto read = awaitTask(bus.readText(captured->element));
    ASSERT_TRUE(read);
    EXPECT_EQ(read.value().text, u"ab"_s);
}

} // namespace
} // namespace quillvane
