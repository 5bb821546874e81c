#include "core/TextReplacements.h"

#include "core/UserDefaults.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using quillvane::applyReplacements;
using quillvane::ReplacementRule;
using quillvane::TextReplacements;
using quillvane::UserDefaults;

namespace {

struct Case {
    const char* what;
    QList<ReplacementRule> rules;
    QString text;
    QString expected;
};

const ReplacementRule kQuillvane {QStringLiteral("quill vane"), QStringLiteral("Quillvane")};
const ReplacementRule kNoUm {QStringLiteral("um"), QString()};

} // namespace

TEST(TextReplacementsTest, RulesReplaceWholeWordsInAnyCaseWithTheTextAsTyped)
{
    const QList<Case> cases {
        {"no rules", {}, QStringLiteral("Quill vane."), QStringLiteral("Quill vane.")},
        {"any case", {kQuillvane}, QStringLiteral("I use QUILL Vane daily"), QStringLiteral("I use Quillvane daily")},
        {"punctuation next to the words", {kQuillvane}, QStringLiteral("(quill vane), quill vane."),
         QStringLiteral("(Quillvane), Quillvane.")},
        {"only whole words", {{QStringLiteral("cat"), QStringLiteral("dog")}}, QStringLiteral("Cats concatenate a cat."),
         QStringLiteral("Cats concatenate a dog.")},
        {"a phrase that ends in punctuation", {{QStringLiteral("e.g."), QStringLiteral("for example")}},
         QStringLiteral("Fruit, e.g.apples"), QStringLiteral("Fruit, for exampleapples")},
        {"spaces in a rule count as one", {{QStringLiteral("  quill   vane "), QStringLiteral("Quillvane")}},
         QStringLiteral("quill vane"), QStringLiteral("Quillvane")},
        {"a rule without a phrase does nothing", {{QStringLiteral("  "), QStringLiteral("x")}}, QStringLiteral("a b"),
         QStringLiteral("a b")},
        {"the longest overlapping rule wins",
         {{QStringLiteral("new york"), QStringLiteral("NY")}, {QStringLiteral("new york city"), QStringLiteral("NYC")}},
         QStringLiteral("New York City, not New York"), QStringLiteral("NYC, not NY")},
        {"the earlier overlap wins",
         {{QStringLiteral("b c"), QStringLiteral("Y")}, {QStringLiteral("a b"), QStringLiteral("X")}},
         QStringLiteral("a b c"), QStringLiteral("X c")},
        {"the first of equal rules wins",
         {{QStringLiteral("colour"), QStringLiteral("color")}, {QStringLiteral("Colour"), QStringLiteral("hue")}},
         QStringLiteral("colour"), QStringLiteral("color")},
        {"written text is not matched again",
         {{QStringLiteral("cat"), QStringLiteral("dog")}, {QStringLiteral("dog"), QStringLiteral("cat")}},
         QStringLiteral("cat and dog"), QStringLiteral("dog and cat")},
        {"letters outside ASCII in any case", {{QStringLiteral("jöran"), QStringLiteral("Jöran")}},
         QStringLiteral("JÖRAN und jöran"), QStringLiteral("Jöran und Jöran")},
        {"a word continues in letters outside ASCII", {{QStringLiteral("straße"), QStringLiteral("Weg")}},
         QStringLiteral("Straßenbahn auf der Straße"), QStringLiteral("Straßenbahn auf der Weg")},
        {"Cyrillic", {{QStringLiteral("привет"), QStringLiteral("Здравствуйте")}}, QStringLiteral("Привет, мир"),
         QStringLiteral("Здравствуйте, мир")},
        {"a combining accent belongs to the word", {{QStringLiteral("cafe"), QStringLiteral("bar")}},
         QStringLiteral("cafe\u0301 cafe"), QStringLiteral("cafe\u0301 bar")},
        {"an emoji is not a word", {{QStringLiteral("ok"), QStringLiteral("OK")}}, QStringLiteral("👍ok"),
         QStringLiteral("👍OK")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applyReplacements(c.text, c.rules), c.expected) << c.what;
}

TEST(TextReplacementsTest, AnEmptyResultRemovesThePhraseAndJoinsTheRestSensibly)
{
    const QList<Case> cases {
        {"between words", {kNoUm}, QStringLiteral("I um think"), QStringLiteral("I think")},
        {"the whole text", {kNoUm}, QStringLiteral("Um"), QString()},
        {"twice in a row", {kNoUm}, QStringLiteral("um um"), QString()},
        {"at the start with its comma", {kNoUm}, QStringLiteral("Um, I think"), QStringLiteral("I think")},
        {"between commas", {kNoUm}, QStringLiteral("So, um, I think"), QStringLiteral("So, I think")},
        {"after a sentence", {kNoUm}, QStringLiteral("Yes. Um, fine."), QStringLiteral("Yes. fine.")},
        {"a sentence of its own", {kNoUm}, QStringLiteral("Yes. Um. Fine."), QStringLiteral("Yes. Fine.")},
        {"the whole text but its full stop", {kNoUm}, QStringLiteral("Um."), QString()},
        {"a comma the clause needs stays", {kNoUm}, QStringLiteral("Say um, hello"), QStringLiteral("Say, hello")},
        {"before a full stop", {kNoUm}, QStringLiteral("I think um."), QStringLiteral("I think.")},
        {"at the end", {kNoUm}, QStringLiteral("I think um"), QStringLiteral("I think")},
        {"inside other words it stays", {kNoUm}, QStringLiteral("umbrella hum"), QStringLiteral("umbrella hum")},
        {"a phrase of several words",
         {{QStringLiteral("you know"), QString()}}, QStringLiteral("It is, you know, fine"),
         QStringLiteral("It is, fine")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(applyReplacements(c.text, c.rules), c.expected) << c.what;
}

TEST(TextReplacementsTest, RulesAreStoredAndDamagedOnesAreRefusedWithTheRestKept)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("defaults.json"));
    {
        UserDefaults defaults(path);
        TextReplacements replacements(defaults);
        EXPECT_TRUE(replacements.rules().isEmpty()) << "no rule is active before the user adds one";
        QSignalSpy changes(&replacements, &TextReplacements::rulesChanged);
        EXPECT_FALSE(replacements.add(kQuillvane));
        EXPECT_FALSE(replacements.add(kNoUm));
        EXPECT_EQ(replacements.add({QStringLiteral(" "), QStringLiteral("x")}),
                  TextReplacements::Refusal::noRecognisedText);
        EXPECT_EQ(replacements.add({QStringLiteral("Quill  Vane"), QStringLiteral("QV")}),
                  TextReplacements::Refusal::duplicate);
        EXPECT_EQ(changes.count(), 2);
    }
    {
        UserDefaults defaults(path);
        TextReplacements replacements(defaults);
        EXPECT_EQ(replacements.rules(), (QList<ReplacementRule> {kQuillvane, kNoUm}));
        EXPECT_FALSE(replacements.isDamaged());
        replacements.remove(1);
        EXPECT_EQ(replacements.apply(QStringLiteral("um quill vane")), QStringLiteral("um Quillvane"));
    }

    const QList<QByteArray> damaged {
        R"("quill vane")",
        R"([{"recognised": "quill vane"}])",
        R"([{"recognised": "", "written": "x"}])",
        R"([{"recognised": 3, "written": "x"}])",
        R"(["quill vane"])",
    };
    for (const QByteArray& rules : damaged) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"ptt.pushToTalkKey": "F9", "replacements.rules": )" + rules + "}");
        file.close();
        UserDefaults defaults(path);
        TextReplacements replacements(defaults);
        EXPECT_TRUE(replacements.isDamaged()) << rules.constData();
        EXPECT_TRUE(replacements.rules().isEmpty()) << rules.constData();
        EXPECT_EQ(defaults.stringValue(QStringLiteral("ptt.pushToTalkKey")), QStringLiteral("F9"));
        EXPECT_FALSE(replacements.add(kNoUm));
        EXPECT_FALSE(replacements.isDamaged()) << "a new rule replaces what could not be read";
        EXPECT_EQ(TextReplacements(defaults).rules(), QList<ReplacementRule> {kNoUm});
    }
}
