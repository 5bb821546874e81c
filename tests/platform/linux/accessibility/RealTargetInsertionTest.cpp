// Insertion into real GTK 3, GTK 4 and Qt Widgets text fields of other processes,
// through the session's accessibility bus (tools/with-test-services.sh starts it).
#include "dictation/TextInserter.h"
#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "tests/platform/linux/accessibility/TextTargetProcess.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/X11Clipboard.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>

namespace quillvane {

void PrintTo(InsertionOutcome::Kind kind, std::ostream* out)
{
    *out << (kind == InsertionOutcome::Kind::verified ? "verified" : kind == InsertionOutcome::Kind::typedUnverified ? "typed, unverified" : "failed");
}

void PrintTo(const InsertionOutcome& outcome, std::ostream* out)
{
    PrintTo(outcome.kind, out);
    if (outcome.kind == InsertionOutcome::Kind::failed)
        *out << ' ' << insertionFailureStatus(outcome).toStdString();
}

void PrintTo(const TextState& state, std::ostream* out)
{
    ::PrintTo(state.text, out);
    *out << " selecting " << state.selectionStart << '+' << state.selectionLength;
}

namespace {

using testing::TextTargetProcess;
using Toolkit = TextTargetProcess::Toolkit;
using Kind = InsertionOutcome::Kind;
using namespace Qt::StringLiterals;

using namespace std::chrono_literals;

std::string toolkitName(Toolkit toolkit)
{
    switch (toolkit) {
    case Toolkit::gtk:
        return "Gtk";
    case Toolkit::gtk4:
        return "Gtk4";
    case Toolkit::qt:
        break;
    }
    return "Qt";
}

// One window of each toolkit for the whole run, since starting a toolkit is the slow
// part; closed before the event loop's application goes.
std::map<Toolkit, std::unique_ptr<TextTargetProcess>> sharedTargets;

class SharedTargetsEnvironment : public ::testing::Environment {
public:
    void TearDown() override { sharedTargets.clear(); }
};
const auto* const environment = ::testing::AddGlobalTestEnvironment(new SharedTargetsEnvironment);

TextTargetProcess& sharedTarget(Toolkit toolkit)
{
    auto& target = sharedTargets[toolkit];
    if (!target || !target->isRunning())
        target = std::make_unique<TextTargetProcess>(toolkit);
    return *target;
}

class RealTargets : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs tools/with-test-services.sh (an X server and the accessibility bus)";
    }

    // The one focused element, once a single window is active: a window that lost the
    // X focus drops its active state a moment later.
    std::optional<AccessibleElement> settledFocus()
    {
        const auto candidates = awaitTask(bus.focusedCandidates());
        if (!candidates || candidates.value().size() != 1)
            return std::nullopt;
        return candidates.value().constFirst();
    }

    // Focuses a field and waits until the bus shows it focused: the toolkit registers
    // its window and moves the focus asynchronously.
    std::optional<FocusedTextTarget> focusAndCapture(TextTargetProcess& target, const QString& field)
    {
        target.focus(field);
        for (int attempt = 0; attempt < 200; ++attempt) {
            std::optional<FocusedTextTarget> captured = awaitTask(inserter.inspectFocusedTarget()).target;
            if (captured && captured->processID == target.processID() && settledFocus() == captured->element)
                return captured;
            QCoro::waitFor(QCoro::sleepFor(50ms));
        }
        return std::nullopt;
    }

    // Waits until the focus has settled somewhere other than `previous`, for fields
    // that are no target.
    void awaitFocusLeaves(const AccessibleElement& previous)
    {
        for (int attempt = 0; attempt < 200; ++attempt) {
            const std::optional<AccessibleElement> focused = settledFocus();
            if (focused && focused != previous)
                return;
            QCoro::waitFor(QCoro::sleepFor(50ms));
        }
        ADD_FAILURE() << "the focus did not move";
    }

    InsertionOutcome insert(const QString& text, std::optional<FocusedTextTarget> captured)
    {
        if (!captured) {
            ADD_FAILURE() << "no target was captured";
            return {};
        }
        return awaitTask(inserter.insertText(text, *captured, std::nullopt));
    }

    AtSpiAccessibility bus;
    TextInserter inserter{&bus, qint32(QCoreApplication::applicationPid())};
};

struct FieldCase {
    Toolkit toolkit;
    const char* field;
};

class EveryTextEverywhere : public RealTargets, public ::testing::WithParamInterface<FieldCase> {};

// Texts whose characters GTK and Qt count differently (code points against UTF-16
// units), with combining marks, joiners and both writing directions.
const QStringList insertedTexts{
    u"Hello, world."_s,     u"é ü ß"_s,        u"e\u0301"_s,     u"😀"_s,           u"👍🏽"_s,
    u"👨\u200d👩\u200d👧"_s, u"中文"_s,          u"שלום"_s,         u"مرحبا"_s,
};

struct Placement {
    const char* name;
    QString before;
    qsizetype start;
    qsizetype end;
};

// Each after a space or at the start, where nothing is put before the text.
const QList<Placement> placements{
    {"start", u"abcd"_s, 0, 0},         {"middle", u"ab cd"_s, 3, 3}, {"end", u"abcd "_s, 5, 5},
    {"selection", u"a bcd"_s, 2, 4},    {"after emoji", u"😀 abcd"_s, 3, 3},
};

TEST_P(EveryTextEverywhere, ReplacesTheSelectionAndPutsTheCaretAfterIt)
{
    TextTargetProcess& target = sharedTarget(GetParam().toolkit);
    const QString field = QString::fromLatin1(GetParam().field);
    // Focus first: a GTK entry selects all its text when it takes the focus.
    const auto captured = focusAndCapture(target, field);
    ASSERT_TRUE(captured);
    ASSERT_FALSE(captured->requiresKeyboardInsertion);
    for (const Placement& placement : placements) {
        for (const QString& text : insertedTexts) {
            SCOPED_TRACE(std::string(placement.name) + " / " + text.toStdString());
            target.set(field, placement.before);
            target.select(field, placement.start, placement.end);

            const InsertionOutcome outcome = insert(text, captured);

            const QString expected = placement.before.left(placement.start) + text + placement.before.mid(placement.end);
            EXPECT_EQ(outcome.kind, Kind::verified) << ::testing::PrintToString(outcome);
            const testing::TargetField seen = target.get(field);
            EXPECT_EQ(seen.text, expected);
            EXPECT_EQ(seen.selectionStart, placement.start + text.size());
            EXPECT_EQ(seen.selectionEnd, placement.start + text.size());
            const auto read = awaitTask(bus.readText(captured->element));
            ASSERT_TRUE(read);
            EXPECT_EQ(read.value(), (TextState{expected, placement.start + text.size(), 0}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, EveryTextEverywhere,
                         ::testing::Values(FieldCase{Toolkit::gtk, "entry"}, FieldCase{Toolkit::gtk, "textview"},
                                           FieldCase{Toolkit::gtk4, "entry"}, FieldCase{Toolkit::gtk4, "textview"},
                                           FieldCase{Toolkit::qt, "entry"}, FieldCase{Toolkit::qt, "textview"}),
                         [](const auto& info) { return toolkitName(info.param.toolkit) + info.param.field; });

class EachToolkit : public RealTargets, public ::testing::WithParamInterface<Toolkit> {};

TEST_P(EachToolkit, PasswordAndReadOnlyFieldsAreNeverTargetsAndStayUnchanged)
{
    TextTargetProcess& target = sharedTarget(GetParam());
    target.set(u"password"_s, u"secret"_s);
    for (const QString& field : {u"password"_s, u"readonly"_s}) {
        SCOPED_TRACE(field.toStdString());
        const auto entry = focusAndCapture(target, u"entry"_s);
        ASSERT_TRUE(entry);
        const QString before = target.get(field).text;
        target.focus(field);
        awaitFocusLeaves(entry->element);

        EXPECT_FALSE(awaitTask(inserter.inspectFocusedTarget()).target);
        // Even handed the field as a target, the insertion's own inspection refuses it.
        const std::optional<AccessibleElement> focused = settledFocus();
        ASSERT_TRUE(focused);
        FocusedTextTarget handed{*focused, qint32(target.processID()), AccessibleRole::text, true, {}, false};
        EXPECT_EQ(insert(u"dictated"_s, handed).failure, InsertionFailure::focusChanged);
        EXPECT_EQ(target.get(field).text, before);
    }
}

TEST_P(EachToolkit, FocusMovedToAnotherFieldIsNotWritten)
{
    TextTargetProcess& target = sharedTarget(GetParam());
    target.set(u"entry"_s, u"entry text"_s);
    target.set(u"textview"_s, u"view text"_s);
    const auto captured = focusAndCapture(target, u"entry"_s);
    ASSERT_TRUE(captured);
    ASSERT_TRUE(focusAndCapture(target, u"textview"_s));

    const InsertionOutcome outcome = insert(u"dictated"_s, captured);

    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.failure, InsertionFailure::focusChanged);
    EXPECT_EQ(target.get(u"entry"_s).text, u"entry text"_s);
    EXPECT_EQ(target.get(u"textview"_s).text, u"view text"_s);
}

TEST_P(EachToolkit, AWriteCutByAMaximumLengthIsUndone)
{
    TextTargetProcess& target = sharedTarget(GetParam());
    const auto captured = focusAndCapture(target, u"maxlength"_s);
    ASSERT_TRUE(captured);
    target.set(u"maxlength"_s, u"hello world"_s);
    target.select(u"maxlength"_s, 5, 5);

    const InsertionOutcome outcome = insert(u" there, dear"_s, captured);

    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(target.get(u"maxlength"_s).text, u"hello world"_s);
}

TEST_P(EachToolkit, IgnoredWritesAreTypedAndReadBack)
{
    TextTargetProcess& target = sharedTarget(GetParam());
    const auto captured = focusAndCapture(target, u"ignoring"_s);
    ASSERT_TRUE(captured);
    for (const QString& text : {u"Typed instead."_s, u"Ünïcödé 中文 😀"_s}) {
        SCOPED_TRACE(text.toStdString());
        target.set(u"ignoring"_s, u"a b"_s);
        target.select(u"ignoring"_s, 2, 2);

        const InsertionOutcome outcome = insert(text, captured);

        EXPECT_EQ(outcome.kind, Kind::verified);
        EXPECT_EQ(target.get(u"ignoring"_s).text, u"a "_s + text + u"b"_s);
    }
}

TEST_P(EachToolkit, AStoppedTargetFailsInTimeAndNeverBlocksTheEventLoop)
{
    TextTargetProcess target(GetParam());
    target.set(u"entry"_s, u"kept"_s);
    const auto captured = focusAndCapture(target, u"entry"_s);
    ASSERT_TRUE(captured);

    qint64 latestTick = 0;
    qint64 worstLateness = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worstLateness = std::max(worstLateness, clock.elapsed() - latestTick - 20);
        latestTick = clock.elapsed();
    });
    ticker.start(20);
    ::kill(pid_t(target.processID()), SIGSTOP);
    const InsertionOutcome outcome = insert(u"dictated"_s, captured);
    const qint64 took = clock.elapsed();
    ::kill(pid_t(target.processID()), SIGCONT);

    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_LT(took, 3000);
    // A call that blocked would hold the loop for its whole 750 ms timeout; a loaded
    // machine delays ticks by a few hundred at most.
    EXPECT_LT(worstLateness, 375);
    EXPECT_EQ(target.get(u"entry"_s).text, u"kept"_s);
}

TEST_P(EachToolkit, ATargetThatQuitIsAFailure)
{
    TextTargetProcess target(GetParam());
    const auto captured = focusAndCapture(target, u"entry"_s);
    ASSERT_TRUE(captured);
    target.kill();

    const InsertionOutcome outcome = insert(u"dictated"_s, captured);

    EXPECT_EQ(outcome.kind, Kind::failed);
}

INSTANTIATE_TEST_SUITE_P(Toolkits, EachToolkit, ::testing::Values(Toolkit::gtk, Toolkit::qt),
                         [](const auto& info) { return toolkitName(info.param); });

TEST_F(RealTargets, FocusMovedToAnotherApplicationIsNotWritten)
{
    TextTargetProcess& gtk = sharedTarget(Toolkit::gtk);
    TextTargetProcess& qt = sharedTarget(Toolkit::qt);
    gtk.set(u"entry"_s, u"gtk text"_s);
    const auto captured = focusAndCapture(gtk, u"entry"_s);
    ASSERT_TRUE(captured);
    ASSERT_TRUE(focusAndCapture(qt, u"entry"_s));

    EXPECT_EQ(insert(u"dictated"_s, captured).failure, InsertionFailure::focusChanged);
    EXPECT_EQ(gtk.get(u"entry"_s).text, u"gtk text"_s);
}

TEST_F(RealTargets, OnlyTheApplicationWithTheKeyboardFocusCounts)
{
    TextTargetProcess& gtk = sharedTarget(Toolkit::gtk);
    TextTargetProcess& qt = sharedTarget(Toolkit::qt);
    ASSERT_TRUE(focusAndCapture(gtk, u"entry"_s));

    // The GTK window may still say it is active for a while: it never counts again.
    qt.focus(u"entry"_s);
    EXPECT_EQ(awaitTask(bus.frontmostProcess()).value(), qt.processID());
    std::optional<FocusedTextTarget> captured;
    for (int attempt = 0; attempt < 200 && !captured; ++attempt) {
        captured = awaitTask(inserter.inspectFocusedTarget()).target;
        if (captured)
            EXPECT_EQ(captured->processID, qt.processID());
        else
            QCoro::waitFor(QCoro::sleepFor(20ms));
    }
    EXPECT_TRUE(captured);
}

TEST_F(RealTargets, TheUsersClipboardSurvivesVerifiedTypedAndFailedInsertions)
{
    const QString users = u"the user's own clipboard"_s;
    ASSERT_TRUE(testing::giveClipboardToAnotherClient(users));
    TextTargetProcess& gtk = sharedTarget(Toolkit::gtk);

    const auto entry = focusAndCapture(gtk, u"entry"_s);
    ASSERT_TRUE(entry);
    gtk.set(u"entry"_s, QString());
    EXPECT_EQ(insert(u"written"_s, entry).kind, Kind::verified);

    const auto ignoring = focusAndCapture(gtk, u"ignoring"_s);
    ASSERT_TRUE(ignoring);
    gtk.set(u"ignoring"_s, QString());
    const InsertionOutcome typed = insert(u"typed"_s, ignoring);
    EXPECT_EQ(typed.kind, Kind::verified) << ::testing::PrintToString(typed);
    EXPECT_EQ(gtk.get(u"ignoring"_s).text, u"typed"_s);

    EXPECT_EQ(insert(u"not inserted"_s, entry).failure, InsertionFailure::focusChanged);

    EXPECT_EQ(testing::clipboardAsOthersSeeIt(), users);
}

TEST_F(RealTargets, WithoutABusNothingIsFoundAndNothingCrashes)
{
    qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/quillvane-no-bus");
    AtSpiAccessibility missing;
    TextInserter lonely(&missing, qint32(QCoreApplication::applicationPid()));
    const TargetInspection inspection = awaitTask(lonely.inspectFocusedTarget());
    const TypingReadiness typing = awaitTask(missing.typingReadiness());
    const auto read = awaitTask(missing.readText(AccessibleElement{u":1.1"_s, u"/org/a11y/atspi/accessible/1"_s}));
    qunsetenv("AT_SPI_BUS_ADDRESS");

    EXPECT_FALSE(inspection.target);
    EXPECT_EQ(typing, TypingReadiness::unavailable);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), AccessibilityError::busUnavailable);
}

} // namespace
} // namespace quillvane
