#include "dictation/TextInserter.h"

#include "tests/dictation/FakeAccessibility.h"
#include "tests/support/AwaitTask.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace quillvane {
namespace {

using testing::FakeAccessibility;
using testing::FakeField;
using Kind = InsertionOutcome::Kind;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

constexpr qint32 ownProcess = 100;
constexpr qint32 editorProcess = 200;
constexpr qint32 otherProcess = 300;

ElementFacts textField(AccessibleRole role = AccessibleRole::text)
{
    ElementFacts facts;
    facts.processID = editorProcess;
    facts.role = role;
    facts.isEditable = true;
    facts.hasText = true;
    facts.hasEditableText = true;
    facts.screenBounds = QRect(10, 20, 300, 30);
    return facts;
}

class TextInserterTest : public ::testing::Test {
protected:
    TextInserterTest()
        : inserter(&bus, ownProcess, [this](std::chrono::milliseconds duration) { return record(duration); })
    {
        bus.field(QStringLiteral("entry")).facts = textField();
        bus.focus(QStringLiteral("entry"));
    }

    QCoro::Task<> record(std::chrono::milliseconds duration)
    {
        waits.append(duration);
        co_return;
    }

    FakeField& entry() { return bus.field(QStringLiteral("entry")); }

    std::optional<FocusedTextTarget> capture()
    {
        return awaitTask(inserter.inspectFocusedTarget()).target;
    }

    InsertionOutcome insert(const QString& text, std::optional<FocusedTextTarget> target,
                            std::optional<InsertionSnapshot> snapshot = {})
    {
        if (!target) {
            ADD_FAILURE() << "no target was captured";
            return {};
        }
        return awaitTask(inserter.insertText(text, *target, std::move(snapshot)));
    }

    FakeAccessibility bus;
    QList<std::chrono::milliseconds> waits;
    TextInserter inserter;
};

struct AcceptanceCase {
    const char* name;
    AccessibleRole role;
    bool editable;
    bool readOnly;
    qint32 process;
    bool hasText;
    bool hasEditableText;
    bool accepted;
    bool requiresKeyboard;
    bool settable;
};

class TargetAcceptance : public TextInserterTest, public ::testing::WithParamInterface<AcceptanceCase> {};

TEST_P(TargetAcceptance, DecidesFromRoleStatesAndInterfaces)
{
    const AcceptanceCase& c = GetParam();
    ElementFacts& facts = entry().facts;
    facts.role = c.role;
    facts.isEditable = c.editable;
    facts.isReadOnly = c.readOnly;
    facts.processID = c.process;
    facts.hasText = c.hasText;
    facts.hasEditableText = c.hasEditableText;

    const std::optional<FocusedTextTarget> target = capture();

    ASSERT_EQ(target.has_value(), c.accepted);
    if (!c.accepted)
        return;
    EXPECT_EQ(target->element, FakeAccessibility::element(QStringLiteral("entry")));
    EXPECT_EQ(target->processID, c.process);
    EXPECT_EQ(target->requiresKeyboardInsertion, c.requiresKeyboard);
    EXPECT_EQ(target->valueIsSettable, c.settable);
    EXPECT_EQ(target->screenBounds, QRect(10, 20, 300, 30));
}

INSTANTIATE_TEST_SUITE_P(
    Roles, TargetAcceptance,
    ::testing::Values(
        AcceptanceCase{"Entry", AccessibleRole::entry, true, false, editorProcess, true, true, true, false, true},
        AcceptanceCase{"Text", AccessibleRole::text, true, false, editorProcess, true, true, true, false, true},
        AcceptanceCase{"EditableParagraph", AccessibleRole::paragraph, true, false, editorProcess, true, true, true,
                       false, true},
        // A web page's contenteditable, in both browsers.
        AcceptanceCase{"EditableSection", AccessibleRole::section, true, false, editorProcess, true, false, true,
                       false, false},
        AcceptanceCase{"SectionNotEditable", AccessibleRole::section, false, false, editorProcess, true, false,
                       false, false, false},
        AcceptanceCase{"ParagraphNotEditable", AccessibleRole::paragraph, false, false, editorProcess, true, true,
                       false, false, false},
        AcceptanceCase{"TextNotEditable", AccessibleRole::text, false, false, editorProcess, true, true, false, false,
                       false},
        AcceptanceCase{"EditableButReadOnly", AccessibleRole::text, true, true, editorProcess, true, true, false,
                       false, false},
        AcceptanceCase{"Password", AccessibleRole::passwordText, true, false, editorProcess, true, true, false, false,
                       false},
        AcceptanceCase{"OtherRole", AccessibleRole::other, true, false, editorProcess, true, true, false, false,
                       false},
        AcceptanceCase{"OwnProcess", AccessibleRole::text, true, false, ownProcess, true, true, false, false, false},
        AcceptanceCase{"NoTextInterface", AccessibleRole::text, true, false, editorProcess, false, true, true, true,
                       true},
        AcceptanceCase{"NotSettable", AccessibleRole::text, true, false, editorProcess, true, false, true, false,
                       false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInserterTest, UnreadableTextMakesAKeyboardTargetAndAPasswordIsNeverRead)
{
    entry().readError = AccessibilityError::refused;
    const auto target = capture();
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->requiresKeyboardInsertion);

    int reads = 0;
    bus.beforeCall = [&](const QString& call) { reads += call == QLatin1String("readText"); };
    entry().readError.reset();
    entry().facts.role = AccessibleRole::passwordText;
    EXPECT_FALSE(capture());
    EXPECT_EQ(reads, 0);
}

TEST_F(TextInserterTest, TakesTheFirstCandidateThatQualifiesAndNothingWithoutABus)
{
    bus.field(QStringLiteral("button")).facts.processID = editorProcess;
    bus.candidates = {FakeAccessibility::element(QStringLiteral("gone")),
                      FakeAccessibility::element(QStringLiteral("button")),
                      FakeAccessibility::element(QStringLiteral("entry"))};
    const auto target = capture();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->element, FakeAccessibility::element(QStringLiteral("entry")));

    bus.candidatesError = AccessibilityError::busUnavailable;
    EXPECT_FALSE(capture());
}

// Nothing focused on the bus in the application in front: it hides its fields (a browser
// not asked to show its pages), which is worth telling apart from a focused button.
TEST_F(TextInserterTest, AnApplicationInFrontWithNothingFocusedHidesItsFields)
{
    auto inspect = [&] { return awaitTask(inserter.inspectFocusedTarget()); };
    bus.candidates.clear();
    bus.frontmost = editorProcess;
    const TargetInspection hidden = inspect();
    EXPECT_FALSE(hidden.target);
    EXPECT_TRUE(hidden.focusHidden);

    bus.frontmost = ownProcess;
    EXPECT_FALSE(inspect().focusHidden);
    bus.frontmost = 0;
    EXPECT_FALSE(inspect().focusHidden);

    bus.field(QStringLiteral("button")).facts.processID = editorProcess;
    bus.candidates = {FakeAccessibility::element(QStringLiteral("button"))};
    bus.frontmost = editorProcess;
    EXPECT_FALSE(inspect().focusHidden);

    bus.candidatesError = AccessibilityError::busUnavailable;
    EXPECT_FALSE(inspect().focusHidden);
}

struct WriteCase {
    const char* name;
    QString before;
    qsizetype selectionStart;
    qsizetype selectionLength;
    QString text;
    QString after;
};

class WriteTexts : public TextInserterTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteTexts, ReplaceExactlyTheSelectedUnitsAndPutTheCaretAfterThem)
{
    const WriteCase& c = GetParam();
    entry().state = TextState{c.before, c.selectionStart, c.selectionLength};

    const InsertionOutcome outcome = insert(c.text, capture());

    EXPECT_EQ(outcome.kind, Kind::verified);
    EXPECT_FALSE(outcome.snapshot);
    EXPECT_EQ(entry().state.text, c.after);
    EXPECT_EQ(bus.writes, QStringList{c.after});
    EXPECT_EQ(bus.carets, QList<qsizetype>{c.selectionStart + c.text.size()});
    EXPECT_TRUE(bus.typedPieces.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Selections, WriteTexts,
    ::testing::Values(WriteCase{"IntoEmpty", "", 0, 0, "Hello", "Hello"},
                      WriteCase{"AtStart", "world", 0, 0, "Hello ", "Hello world"},
                      WriteCase{"InMiddle", "a b", 2, 0, "X", "a Xb"},
                      WriteCase{"AtEnd", "Hello", 5, 0, " world", "Hello world"},
                      WriteCase{"OverSelection", "one two three", 4, 3, "2", "one 2 three"},
                      WriteCase{"AfterEmoji", u"😀 ab"_s, 3, 0, u"é"_s, u"😀 éab"_s},
                      WriteCase{"SelectedEmoji", u"a 😀b"_s, 2, 2, u"中文"_s, u"a 中文b"_s}),
    [](const auto& info) { return std::string(info.param.name); });

struct SpacingCase {
    const char* name;
    QString before;
    QString text;
    QString after;
};

class SeparatingSpaces : public TextInserterTest, public ::testing::WithParamInterface<SpacingCase> {};

// A second dictation into the same field: a space joins it to a word before the caret,
// where writing would put one, and the read-back expects it.
TEST_P(SeparatingSpaces, JoinTheTextToWhatIsBeforeTheCaret)
{
    const SpacingCase& c = GetParam();
    entry().state = TextState{c.before, c.before.size(), 0};

    const InsertionOutcome outcome = insert(c.text, capture());

    EXPECT_EQ(outcome.kind, Kind::verified);
    EXPECT_EQ(entry().state.text, c.after);
    EXPECT_EQ(bus.carets, QList<qsizetype>{c.after.size()});
}

INSTANTIATE_TEST_SUITE_P(
    Joins, SeparatingSpaces,
    ::testing::Values(SpacingCase{"AfterASentence", "The lazy dog.", "The quick", "The lazy dog. The quick"},
                      SpacingCase{"AfterAWord", "hello", "world", "hello world"},
                      SpacingCase{"AfterADigit", "version 2", "is out", "version 2 is out"},
                      SpacingCase{"AfterAClosingQuote", u"said “yes”"_s, "and", u"said “yes” and"_s},
                      SpacingCase{"AfterAStraightClosingQuote", "\"yes\"", "and", "\"yes\" and"},
                      SpacingCase{"AfterAnEmoji", u"👍"_s, "Yes", u"👍 Yes"_s},
                      SpacingCase{"BeforeChinese", "Hello", u"世界"_s, u"Hello 世界"_s},
                      SpacingCase{"EmptyField", "", "Hello", "Hello"},
                      SpacingCase{"AfterASpace", "The lazy dog. ", "The", "The lazy dog. The"},
                      SpacingCase{"AfterANoBreakSpace", u"dog\u00a0"_s, "The", u"dog\u00a0The"_s},
                      SpacingCase{"AtALineStart", "first line\n", "Second", "first line\nSecond"},
                      SpacingCase{"AfterAnOpeningBracket", "a note (", "aside", "a note (aside"},
                      SpacingCase{"AfterAnOpeningQuote", u"she said “"_s, "yes", u"she said “yes"_s},
                      SpacingCase{"AfterAStraightOpeningQuote", "she said \"", "yes", "she said \"yes"},
                      SpacingCase{"AfterAnInvertedQuestionMark", u"¿"_s, u"Qué"_s, u"¿Qué"_s},
                      SpacingCase{"BetweenJapanese", u"今日は"_s, u"晴れです"_s, u"今日は晴れです"_s},
                      SpacingCase{"AfterAnIdeographicFullStop", u"晴れです。"_s, "OK", u"晴れです。OK"_s},
                      SpacingCase{"BeforeAComma", "dog", ", and the cat", "dog, and the cat"},
                      SpacingCase{"BeforeAFullStop", "dog", ".", "dog."},
                      SpacingCase{"BeforeAClosingBracket", "(the dog", ")", "(the dog)"},
                      SpacingCase{"TextBeginningWithASpace", "dog", " The", "dog The"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInserterTest, TheSpaceGoesBeforeASelectionAfterAWordAndIsTypedWhereWritingFails)
{
    entry().state = TextState{"lazy dog.placeholder", 9, 11};
    EXPECT_EQ(insert("The", capture()).kind, Kind::verified);
    EXPECT_EQ(entry().state.text, "lazy dog. The");

    bus.typedPieces.clear();
    entry().state = TextState{"lazy dog.", 9, 0};
    entry().write = FakeField::Write::ignored;
    EXPECT_EQ(insert("The", capture()).kind, Kind::verified);
    EXPECT_EQ(entry().state.text, "lazy dog. The");
    EXPECT_EQ(bus.typedPieces, QStringList{" The"});
}

struct EffectCase {
    const char* name;
    FakeField::Write write;
    bool settable;
    bool acceptsTyping;
    Kind kind;
    InsertionFailure failure;
    int code;
    QString after;
    bool typed;
};

class WriteEffects : public TextInserterTest, public ::testing::WithParamInterface<EffectCase> {};

TEST_P(WriteEffects, OnlyAReadBackDecides)
{
    const EffectCase& c = GetParam();
    entry().state = TextState{"a b", 2, 0};
    entry().write = c.write;
    entry().facts.hasEditableText = c.settable;
    entry().acceptsTyping = c.acceptsTyping;
    entry().maxLength = 4;

    const InsertionOutcome outcome = insert("XY", capture());

    EXPECT_EQ(outcome.kind, c.kind);
    if (c.kind == Kind::failed) {
        EXPECT_EQ(outcome.failure, c.failure);
        EXPECT_EQ(outcome.errorCode, c.code);
        ASSERT_TRUE(outcome.snapshot);
        EXPECT_EQ(*outcome.snapshot, (InsertionSnapshot{"a b", {2, 0}, "a XYb"}));
    }
    EXPECT_EQ(entry().state.text, c.after);
    EXPECT_EQ(!bus.typedPieces.isEmpty(), c.typed);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, WriteEffects,
    ::testing::Values(
        EffectCase{"Applies", FakeField::Write::applies, true, true, Kind::verified, {}, 0, "a XYb", false},
        EffectCase{"IgnoredThenTyped", FakeField::Write::ignored, true, true, Kind::verified, {}, 0, "a XYb", true},
        EffectCase{"IgnoredTypingToo", FakeField::Write::ignored, true, false, Kind::failed,
                   InsertionFailure::unverified, 0, "a b", true},
        EffectCase{"RefusedThenTyped", FakeField::Write::refused, true, true, Kind::verified, {}, 0, "a XYb", true},
        EffectCase{"RefusedTypingToo", FakeField::Write::refused, true, false, Kind::failed,
                   InsertionFailure::writeError, insertioncode::refused, "a b", true},
        EffectCase{"NotSettableThenTyped", FakeField::Write::applies, false, true, Kind::verified, {}, 0, "a XYb",
                   true},
        EffectCase{"NotSettableTypingToo", FakeField::Write::applies, false, false, Kind::failed,
                   InsertionFailure::writeError, insertioncode::notSettable, "a b", true},
        // The cut write lost the "b" after the caret: the original comes back.
        EffectCase{"TruncatedIsUndone", FakeField::Write::truncates, true, true, Kind::failed,
                   InsertionFailure::unverified, 0, "a b", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A compositor's way of typing, scripted: it refuses, or sends the text, which then
// arrives, arrives altered (Chromium turns an emoji into another character) or does not
// arrive at all (a field that refuses the change).
class FakeFocusTyping final : public FocusTyping {
public:
    enum class Effect { arrives, arrivesAltered, nothingArrives };

    explicit FakeFocusTyping(FakeAccessibility& bus) : m_bus(bus) {}

    // The text ends in an emoji, which arrives altered.
    QCoro::Task<Result<void, FocusTypingRefusal>> type(QString text) override
    {
        ++tries;
        if (refusal)
            co_return *refusal;
        sent.append(text);
        if (effect == Effect::arrives)
            m_bus.deliverToFocus(text);
        else if (effect == Effect::arrivesAltered)
            m_bus.deliverToFocus(text.chopped(2) + u'\uf600');
        co_return {};
    }

    std::optional<FocusTypingRefusal> refusal;
    Effect effect = Effect::arrives;
    int tries = 0;
    QStringList sent;

private:
    FakeAccessibility& m_bus;
};

using Effect = FakeFocusTyping::Effect;

struct SessionTypingCase {
    const char* name;
    std::optional<FocusTypingRefusal> inputMethodRefusal;
    Effect inputMethodEffect;
    std::optional<FocusTypingRefusal> keyboardRefusal;
    Effect keyboardEffect;
    Kind kind;
    InsertionFailure failure;
    std::optional<FocusTypingRefusal> reported;
    bool keyboardTried;
    QString after;
};

// A Wayland session: the bus's keys reach nothing, the write has no effect (Firefox) and
// the compositor's input method and then its virtual keyboard are tried in turn.
class SessionTypingWays : public ::testing::TestWithParam<SessionTypingCase> {
protected:
    SessionTypingWays()
    {
        bus.field(u"entry"_s).facts = textField();
        bus.field(u"entry"_s).state = TextState{"ab", 2, 0};
        bus.field(u"entry"_s).write = FakeField::Write::ignored;
        bus.focus(u"entry"_s);
        bus.readiness = TypingReadiness::unavailable;
    }

    QCoro::Task<> noWait(std::chrono::milliseconds) { co_return; }

    FakeAccessibility bus;
    FakeFocusTyping inputMethod{bus};
    FakeFocusTyping keyboard{bus};
    TextInserter inserter{&bus, ownProcess, [this](std::chrono::milliseconds duration) { return noWait(duration); },
                          SessionTyping{{&inputMethod, &keyboard}, u"GNOME"_s}};
};

TEST_P(SessionTypingWays, AreTriedInTurnWhileTheFieldIsUnchangedAndOnlyTheReadBackDecides)
{
    const SessionTypingCase& c = GetParam();
    inputMethod.refusal = c.inputMethodRefusal;
    inputMethod.effect = c.inputMethodEffect;
    keyboard.refusal = c.keyboardRefusal;
    keyboard.effect = c.keyboardEffect;
    const std::optional<FocusedTextTarget> target = awaitTask(inserter.inspectFocusedTarget()).target;
    ASSERT_TRUE(target);

    const InsertionOutcome outcome = awaitTask(inserter.insertText(u"cd é 😀"_s, *target, std::nullopt));

    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(bus.field(u"entry"_s).state.text, c.after);
    EXPECT_EQ(keyboard.tries > 0, c.keyboardTried);
    if (c.kind != Kind::failed)
        return;
    EXPECT_EQ(outcome.failure, c.failure);
    if (c.reported) {
        EXPECT_EQ(outcome.typingRefusal, *c.reported);
        EXPECT_TRUE(insertionFailureStatus(outcome).contains(u"GNOME"_s)) << insertionFailureStatus(outcome).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Wayland, SessionTypingWays,
    ::testing::Values(
        SessionTypingCase{"InputMethodCommits", {}, Effect::arrives, {}, Effect::arrives, Kind::verified, {}, {},
                          false, u"ab cd é 😀"_s},
        SessionTypingCase{"AnotherInputMethodHoldsTheSeat", FocusTypingRefusal::seatTaken, Effect::arrives, {},
                          Effect::arrives, Kind::verified, {}, {}, true, u"ab cd é 😀"_s},
        SessionTypingCase{"FieldTakesNoInputMethodText", FocusTypingRefusal::noTextInput, Effect::arrives, {},
                          Effect::arrives, Kind::verified, {}, {}, true, u"ab cd é 😀"_s},
        SessionTypingCase{"CommitDidNotArrive", {}, Effect::nothingArrives, {}, Effect::arrives, Kind::verified, {},
                          {}, true, u"ab cd é 😀"_s},
        // Something else arrived: the field is no longer what the next way would type into.
        SessionTypingCase{"AlteredTextIsNoInsertion", {}, Effect::arrivesAltered, {}, Effect::arrives, Kind::failed,
                          InsertionFailure::unverified, {}, false, u"ab cd é \uf600"_s},
        SessionTypingCase{"KeysAlteredToo", FocusTypingRefusal::seatTaken, Effect::arrives, {},
                          Effect::arrivesAltered, Kind::failed, InsertionFailure::unverified, {}, true,
                          u"ab cd é \uf600"_s},
        SessionTypingCase{"NothingArrivesByEitherWay", {}, Effect::nothingArrives, {}, Effect::nothingArrives,
                          Kind::failed, InsertionFailure::unverified, {}, true, u"ab"_s},
        // Nothing could be sent: the words say which desktop and why.
        SessionTypingCase{"NeitherOffered", FocusTypingRefusal::notOffered, Effect::arrives,
                          FocusTypingRefusal::notOffered, Effect::arrives, Kind::failed, InsertionFailure::cannotType,
                          FocusTypingRefusal::notOffered, true, u"ab"_s},
        SessionTypingCase{"TheMostTellingReasonIsSaid", FocusTypingRefusal::noTextInput, Effect::arrives,
                          FocusTypingRefusal::notOffered, Effect::arrives, Kind::failed, InsertionFailure::cannotType,
                          FocusTypingRefusal::noTextInput, true, u"ab"_s},
        // A way that sent the text into a field that refused it: the refusal of the other
        // is not why nothing arrived.
        SessionTypingCase{"SentButRefusedIsNotARefusalToType", {}, Effect::nothingArrives,
                          FocusTypingRefusal::notOffered, Effect::arrives, Kind::failed, InsertionFailure::unverified,
                          {}, true, u"ab"_s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTypingWays, AreNotTriedOnceTheFocusMovedAndTypeAnUnreadableFieldUnverified)
{
    const std::optional<FocusedTextTarget> target = awaitTask(inserter.inspectFocusedTarget()).target;
    ASSERT_TRUE(target);
    bus.beforeCall = [this](const QString& call) {
        if (call == QLatin1String("writeText"))
            bus.focus(u"other"_s);
    };
    bus.field(u"other"_s).facts = textField();
    EXPECT_EQ(awaitTask(inserter.insertText(u"cd"_s, *target, std::nullopt)).kind, Kind::failed);
    EXPECT_TRUE(inputMethod.sent.isEmpty());
    EXPECT_EQ(bus.field(u"other"_s).state.text, QString());

    bus.beforeCall = {};
    bus.focus(u"entry"_s);
    bus.field(u"entry"_s).facts.hasText = false;
    bus.field(u"entry"_s).facts.hasEditableText = false;
    inputMethod.refusal = FocusTypingRefusal::seatTaken;
    const std::optional<FocusedTextTarget> keyboardTarget = awaitTask(inserter.inspectFocusedTarget()).target;
    ASSERT_TRUE(keyboardTarget && keyboardTarget->requiresKeyboardInsertion);
    EXPECT_EQ(awaitTask(inserter.insertText(u"cd"_s, *keyboardTarget, std::nullopt)).kind, Kind::typedUnverified);
    EXPECT_EQ(keyboard.sent, QStringList{u"cd"_s});
}

TEST_F(TextInserterTest, VerificationReadsSixTimesEightyMillisecondsApart)
{
    entry().state = TextState{"ab", 2, 0};
    entry().readsBeforeWriteShows = 3; // shows on the fourth read
    EXPECT_EQ(insert("c", capture()).kind, Kind::verified);
    EXPECT_EQ(waits, QList<std::chrono::milliseconds>(3, 80ms));

    waits.clear();
    entry().state = TextState{"ab", 2, 0};
    entry().readsBeforeWriteShows = 7;
    entry().acceptsTyping = false;
    const InsertionOutcome late = insert("c", capture());
    EXPECT_EQ(late.kind, Kind::failed);
    EXPECT_EQ(late.failure, InsertionFailure::unverified);
    EXPECT_EQ(waits, QList<std::chrono::milliseconds>(5, 80ms));
}

TEST_F(TextInserterTest, AFieldThatCannotBeWrittenIsTypedWithoutWaitingForAWrite)
{
    entry().state = TextState{"ab ", 3, 0};
    entry().facts.hasEditableText = false;

    EXPECT_EQ(insert("cd", capture()).kind, Kind::verified);

    EXPECT_TRUE(bus.writes.isEmpty());
    EXPECT_EQ(bus.typedPieces, QStringList{"cd"});
    EXPECT_EQ(waits, QList<std::chrono::milliseconds>());
}

TEST_F(TextInserterTest, ATypedSpaceShownAsANoBreakSpaceIsTheSpaceTyped)
{
    entry().state = TextState{"ab", 2, 0};
    entry().write = FakeField::Write::ignored;
    entry().typedSpacesShowAsNoBreak = true;

    EXPECT_EQ(insert(u" é x"_s, capture()).kind, Kind::verified);
    EXPECT_EQ(entry().state.text, u"ab\u00a0é\u00a0x"_s);
    // The non-ASCII character waited for the no-break space before it, and came once.
    EXPECT_EQ(bus.typedPieces, (QStringList{u" "_s, u"é"_s, u" x"_s}));
}

TEST_F(TextInserterTest, TypedTextIsReadWhileItKeepsArrivingAndNoLongerOnceItStands)
{
    entry().state = TextState{"", 0, 0};
    entry().write = FakeField::Write::ignored;
    entry().acceptsTyping = false;
    const QString text = QString(30, 'k');
    // The application takes one key every other read: slower than any fixed count of reads.
    int reads = 0;
    bus.beforeCall = [&](const QString& call) {
        if (call == QLatin1String("readText") && !bus.typedPieces.isEmpty() && ++reads % 2 == 0
            && entry().state.text.size() < text.size())
            entry().state.text.append('k');
    };
    EXPECT_EQ(insert(text, capture()).kind, Kind::verified);
    EXPECT_EQ(entry().state.text, text);

    waits.clear();
    entry().state = TextState{"", 0, 0};
    bus.typedPieces.clear();
    bus.beforeCall = {};
    const InsertionOutcome standing = insert(text, capture());
    EXPECT_EQ(standing.kind, Kind::failed);
    EXPECT_EQ(waits.size(), TextInserter::verificationReads - 1 + TextInserter::typedStallReads);
}

TEST_F(TextInserterTest, AReadThatFailsOnceDoesNotEndTheVerification)
{
    entry().state = TextState{"ab", 2, 0};
    entry().readsBeforeWriteShows = 2;
    int readsAfterWrite = 0;
    bus.beforeCall = [&](const QString& call) {
        if (call != QLatin1String("readText") || bus.writes.isEmpty())
            return;
        // The first read after the write catches the text mid-change and is refused.
        ++readsAfterWrite;
        if (readsAfterWrite == 1)
            entry().readError = AccessibilityError::refused;
        else
            entry().readError.reset();
    };
    EXPECT_EQ(insert("c", capture()).kind, Kind::verified);
    EXPECT_EQ(entry().state.text, "ab c");
}

TEST_F(TextInserterTest, AFieldChangingUnderUsIsAMismatchAndIsLeftAlone)
{
    entry().state = TextState{"ab ", 3, 0};
    bus.beforeCall = [this](const QString& call) {
        if (call == QLatin1String("readText") && !bus.writes.isEmpty())
            entry().state = TextState{"ab typed by the user", 20, 0};
    };
    const InsertionOutcome outcome = insert("c", capture());
    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.failure, InsertionFailure::unverified);
    EXPECT_EQ(bus.writes, QStringList{"ab c"});
    EXPECT_EQ(entry().state.text, "ab typed by the user");
}

struct FailureCase {
    const char* name;
    std::function<void(FakeAccessibility&)> change; // between capture and insertion
    InsertionFailure failure;
    int code;
};

class InsertionFailures : public TextInserterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InsertionFailures, KeepTheFieldAsItWas)
{
    entry().state = TextState{"ab", 1, 0};
    bus.field(QStringLiteral("other")).facts = textField();
    bus.field(QStringLiteral("elsewhere")).facts = textField();
    bus.field(QStringLiteral("elsewhere")).facts.processID = otherProcess;
    const auto target = capture();
    GetParam().change(bus);

    const InsertionOutcome outcome = insert("XY", target);

    EXPECT_EQ(outcome.kind, Kind::failed);
    EXPECT_EQ(outcome.failure, GetParam().failure);
    EXPECT_EQ(outcome.errorCode, GetParam().code);
    EXPECT_EQ(entry().state.text, "ab");
}

INSTANTIATE_TEST_SUITE_P(
    Situations, InsertionFailures,
    ::testing::Values(
        FailureCase{"FocusMovedToAnotherField", [](FakeAccessibility& b) { b.focus("other"); },
                    InsertionFailure::focusChanged, 0},
        FailureCase{"FocusMovedToAnotherProcess", [](FakeAccessibility& b) { b.focus("elsewhere"); },
                    InsertionFailure::focusChanged, 0},
        FailureCase{"NoBusAnyMore", [](FakeAccessibility& b) { b.candidatesError = AccessibilityError::busUnavailable; },
                    InsertionFailure::focusChanged, 0},
        FailureCase{"Unreadable", [](FakeAccessibility& b) { b.field("entry").readError = AccessibilityError::multipleSelections; },
                    InsertionFailure::targetUnreadable, 0},
        FailureCase{"WriteTimesOutThenReadsFail",
                    [](FakeAccessibility& b) {
                        b.field("entry").writeError = AccessibilityError::timedOut;
                        b.beforeCall = [&b](const QString& call) {
                            if (call == QLatin1String("writeText"))
                                b.field("entry").readError = AccessibilityError::timedOut;
                        };
                    },
                    InsertionFailure::unverified, 0},
        FailureCase{"WriteGoneTypingImpossible",
                    [](FakeAccessibility& b) {
                        b.field("entry").writeError = AccessibilityError::elementGone;
                        b.readiness = TypingReadiness::unavailable;
                    },
                    InsertionFailure::writeError, insertioncode::elementGone},
        FailureCase{"ModifierHeldDuringFallback",
                    [](FakeAccessibility& b) {
                        b.field("entry").write = FakeField::Write::ignored;
                        b.readiness = TypingReadiness::modifierHeld;
                    },
                    InsertionFailure::unverified, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInserterTest, TheReceiverIconIsNamedAfterTheTargetsApplicationOrTheOneInFront)
{
    bus.applicationNames = {{editorProcess, "Gedit"}, {otherProcess, "kate"}};
    const auto target = capture();
    EXPECT_EQ(awaitTask(inserter.receiverIconName(target)), "gedit");
    bus.frontmost = otherProcess;
    EXPECT_EQ(awaitTask(inserter.receiverIconName(std::nullopt)), "kate");
    bus.frontmost = ownProcess;
    EXPECT_EQ(awaitTask(inserter.receiverIconName(std::nullopt)), QString());
}

TEST(InsertionFailureStatus, AWriteErrorShowsItsCode)
{
    InsertionOutcome outcome;
    outcome.failure = InsertionFailure::writeError;
    outcome.errorCode = insertioncode::notSettable;
    EXPECT_TRUE(insertionFailureStatus(outcome).contains("-25205"));
    outcome.failure = InsertionFailure::unverified;
    EXPECT_FALSE(insertionFailureStatus(outcome).contains("-25205"));
}

struct SnapshotCase {
    const char* name;
    TextState now;
    Kind kind;
    InsertionFailure failure;
    bool writes;
};

class Snapshots : public TextInserterTest, public ::testing::WithParamInterface<SnapshotCase> {};

TEST_P(Snapshots, ALaterInsertionOfTheSameAttemptKnowsItsOwnWrite)
{
    const InsertionSnapshot earlier{"ab", {1, 0}, "aXYb"};
    entry().state = GetParam().now;
    const InsertionOutcome outcome = insert("XY", capture(), earlier);
    EXPECT_EQ(outcome.kind, GetParam().kind);
    if (outcome.kind == Kind::failed) {
        EXPECT_EQ(outcome.failure, GetParam().failure);
        EXPECT_EQ(outcome.snapshot, earlier);
    } else {
        EXPECT_FALSE(outcome.snapshot);
    }
    EXPECT_EQ(!bus.writes.isEmpty(), GetParam().writes);
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, Snapshots,
    ::testing::Values(SnapshotCase{"UnchangedIsWrittenAgain", {"ab", 1, 0}, Kind::verified, {}, true},
                      SnapshotCase{"AlreadyThere", {"aXYb", 3, 0}, Kind::verified, {}, false},
                      SnapshotCase{"SelectionMoved", {"ab", 2, 0}, Kind::failed,
                                   InsertionFailure::targetChangedSinceAttempt, false},
                      SnapshotCase{"EditedSince", {"abc", 1, 0}, Kind::failed,
                                   InsertionFailure::targetChangedSinceAttempt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInserterTest, KeyboardTargetsAreTypedOnlyWhileFrontmostAndFocused)
{
    entry().facts.hasText = false;
    auto target = capture();
    ASSERT_TRUE(target && target->requiresKeyboardInsertion);

    bus.frontmost = otherProcess;
    EXPECT_EQ(insert("hé", target).failure, InsertionFailure::unverified);
    EXPECT_TRUE(bus.typedPieces.isEmpty());

    bus.frontmost = editorProcess;
    bus.readiness = TypingReadiness::modifierHeld;
    EXPECT_EQ(insert("hé", target).failure, InsertionFailure::unverified);
    EXPECT_TRUE(bus.typedPieces.isEmpty());

    bus.readiness = TypingReadiness::ready;
    const InsertionOutcome typed = insert(u"hé"_s, target);
    EXPECT_EQ(typed.kind, Kind::typedUnverified);
    EXPECT_EQ(bus.typedPieces, (QStringList{"h", u"é"_s}));
    EXPECT_EQ(waits, QList<std::chrono::milliseconds>{TextInserter::nonAsciiPace});
    EXPECT_TRUE(bus.writes.isEmpty());
}

struct ArrivalCase {
    const char* name;
    int dropped;
    int mistyped;
    Kind kind;
    QStringList typed;
    QString shown;
};

class TypedArrivals : public TextInserterTest, public ::testing::WithParamInterface<ArrivalCase> {};

TEST_P(TypedArrivals, EachCharacterOutsideAsciiWaitsForTheLastAndIsSentAgainWhenLostOrWrong)
{
    entry().state = TextState{"", 0, 0};
    entry().write = FakeField::Write::ignored;
    entry().droppedNonAsciiKeys = GetParam().dropped;
    entry().mistypedNonAsciiKeys = GetParam().mistyped;

    const InsertionOutcome outcome = insert(u"aé中"_s, capture());

    EXPECT_EQ(outcome.kind, GetParam().kind);
    EXPECT_EQ(bus.typedPieces, GetParam().typed);
    EXPECT_EQ(entry().state.text, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TypedArrivals,
    ::testing::Values(
        ArrivalCase{"AllArrive", 0, 0, Kind::verified, {"a", u"é"_s, u"中"_s}, u"aé中"_s},
        ArrivalCase{"OneLost", 1, 0, Kind::verified, {"a", u"é"_s, u"é"_s, u"中"_s}, u"aé中"_s},
        // Lost again, it may still be on its way: sending it a third time could double it.
        ArrivalCase{"LostTwice", 2, 0, Kind::failed, {"a", u"é"_s, u"é"_s}, u"a"_s},
        ArrivalCase{"OneWrong", 0, 1, Kind::verified, {"a", u"é"_s, u"\b"_s, u"é"_s, u"中"_s}, u"aé中"_s},
        ArrivalCase{"WrongTwice", 0, 2, Kind::verified,
                    {"a", u"é"_s, u"\b"_s, u"é"_s, u"\b"_s, u"é"_s, u"中"_s}, u"aé中"_s},
        // The field is left with what came: a keyboard could not do better.
        ArrivalCase{"WrongThrice", 0, 3, Kind::failed, {"a", u"é"_s, u"\b"_s, u"é"_s, u"\b"_s, u"é"_s}, u"aß"_s}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextInserterTest, AWrongCharacterIsSentAgainAfterAPauseThatGrows)
{
    entry().state = TextState{"", 0, 0};
    entry().write = FakeField::Write::ignored;
    entry().mistypedNonAsciiKeys = 2;

    EXPECT_EQ(insert(u"é"_s, capture()).kind, Kind::verified);

    EXPECT_TRUE(waits.contains(50ms));
    EXPECT_TRUE(waits.contains(100ms));
}

struct PiecesCase {
    const char* name;
    QString text;
    QStringList pieces;
};

class TypingPieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(TypingPieces, NeverSplitACharacterNorExceedTwentyUnits)
{
    const QStringList pieces = TextInserter::typingPieces(GetParam().text);
    EXPECT_EQ(pieces, GetParam().pieces);
    EXPECT_EQ(pieces.join(QString()), GetParam().text);
    for (const QString& piece : pieces) {
        EXPECT_LE(piece.size(), TextInserter::typingChunkUnits);
        EXPECT_FALSE(piece.back().isHighSurrogate());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TypingPieces,
    ::testing::Values(
        PiecesCase{"Empty", "", {}},
        PiecesCase{"AsciiInTwenties", QString(45, 'a'), {QString(20, 'a'), QString(20, 'a'), QString(5, 'a')}},
        PiecesCase{"EmojiAtUnitsTwentyAndTwentyOne", QString(19, 'a') + u"😀b"_s,
                   {QString(19, 'a'), u"😀"_s, "b"}},
        PiecesCase{"AccentsAlone", u"Café ü"_s, {"Caf", u"é"_s, " ", u"ü"_s}},
        PiecesCase{"CombiningMarkAlone", u"e\u0301"_s, {"e", u"\u0301"_s}},
        PiecesCase{"SkinToneAndFamily", u"👍🏽👨‍👩‍👧"_s,
                   {u"👍"_s, u"🏽"_s, u"👨"_s, u"\u200d"_s, u"👩"_s, u"\u200d"_s, u"👧"_s}},
        PiecesCase{"LinesAndTabs", "a\nb\tc", {"a", "\n", "b", "\t", "c"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quillvane
