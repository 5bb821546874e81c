// The settings' language, vocabulary and replacement cards in the built application,
// chosen over the accessibility bus and typed into from the keyboard as a person does,
// and what they change in the next dictation: the language it is recognised in, the
// words whisper reads first and the rules that rewrite the text it writes.
#include "core/Localization.h"
#include "tests/e2e/DictatingApplication.h"
#include "tests/e2e/X11Windows.h"
#include "tests/support/QStringPrinter.h"
#include "tests/support/RunTool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;
using namespace quillvane::testing;

namespace {

using Element = AccessibilityDriver::Element;

class LanguagesAndWordsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QUILLVANE_TEST_SERVICES"))
            GTEST_SKIP() << "needs the desktop services of tools/with-test-services.sh";
    }

    static bool waitFor(const std::function<bool()>& condition) { return waitPatiently(condition); }
    bool showsText(const QString& text) const { return m_application.showsText(text); }
    // On the screen, perhaps scrolled out of the window's view, where Qt reports it as
    // neither showing nor visible: a card's rows and notes.
    bool lists(const QString& name) const
    {
        const auto root = m_driver.application(m_application.processID());
        return root && m_driver.find(*root, [&](const Element& element) { return m_driver.name(element) == name; });
    }
    std::string screen() const { return m_application.screen(); }
    bool press(const char* role, const QString& name) const
    {
        return m_application.press(QString::fromLatin1(role), name);
    }
    // A sidebar destination, once its screen's title shows.
    bool open(const char* destination, const char* title) const
    {
        return press("push button", localized(destination)) && waitFor([&] { return m_application.shows(title); });
    }
    // Scrolls the screen with the mouse wheel over the main window, as a person does, until
    // the named control shows.
    bool scrollTo(const QString& name) const
    {
        const auto windows = X11Windows().viewableWindowsTitled(localized("shell.title"));
        if (windows.empty())
            return false;
        const QString window = QString::number(windows.front());
        return waitFor([&] {
            if (m_application.showsText(name))
                return true;
            (void)DictatingApplication::xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                                 QStringLiteral("500"), QStringLiteral("300"), QStringLiteral("click"),
                                                 QStringLiteral("5")});
            return false;
        });
    }
    // A choice of one of the cards' menus, by the menu's name and the item's, as a screen
    // reader makes it: among the open list's items, also those scrolled out of its view.
    bool choose(const QString& menu, const QString& item) const
    {
        const auto openItem = [&]() -> std::optional<Element> {
            const auto root = m_driver.application(m_application.processID());
            const auto list = root ? m_driver.find(*root, [&](const Element& element) {
                return m_driver.roleName(element) == QStringLiteral("popup menu") && m_driver.isShowing(element);
            })
                                   : std::nullopt;
            return list ? m_driver.findNamed(*list, QStringLiteral("menu item"), item) : std::nullopt;
        };
        std::optional<Element> found;
        return scrollTo(menu) && press("push button", menu) && waitFor([&] { return (found = openItem()).has_value(); })
               && m_driver.press(*found) && waitFor([&] { return !openItem().has_value(); });
    }
    // Typed into the named field of the main window, then Return, from the keyboard.
    bool type(const QString& fieldName, const QString& text) const
    {
        const auto root = m_driver.application(m_application.processID());
        const auto field = root ? m_driver.findNamed(*root, QStringLiteral("text"), fieldName) : std::nullopt;
        const auto windows = X11Windows().viewableWindowsTitled(localized("shell.title"));
        if (!field || windows.empty() || !m_driver.grabFocus(*field)
            || !DictatingApplication::xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                               QString::number(windows.front())})
            || !waitFor([&] { return m_driver.isFocused(*field); }))
            return false;
        const QStringList delay {QStringLiteral("--delay"), QStringLiteral("30")};
        return (text.isEmpty() || DictatingApplication::xdotool(QStringList {QStringLiteral("type")} + delay + QStringList {text}))
               && DictatingApplication::xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    }
    // The final text of the dictation just made, once shown.
    QString finalText() const
    {
        std::optional<QString> text;
        (void)waitFor([&] { return (text = m_application.textLabelled("ptt.final_accessibility_label")).has_value(); });
        return text.value_or(QStringLiteral("(no final text)"));
    }
    QJsonObject savedSettings() const { return QJsonDocument::fromJson(m_application.savedSettings()).object(); }

    DictatingApplication m_application;
    const AccessibilityDriver& m_driver = m_application.driver();
};

QString recognisedAs(const char* language)
{
    return localized("ptt.final_language").arg(QString::fromLatin1(language));
}

// The languages fixture detects German before French and English, and says another
// sentence after a prompt of the tokens "Quillvane, Kubernetes" make. Chosen on the
// cards, My languages keeps detection to French and English, the words become that
// prompt, and the rules rewrite what is said, while the key is down and in the text kept.
// The cards refuse a word twice, and everything chosen is in the settings.
TEST_F(LanguagesAndWordsTest, TheCardsChoicesShapeTheNextDictation)
{
    DictatingApplication::Profile profile;
    profile.modelFile = QStringLiteral(QUILLVANE_LANGUAGES_MODEL);
    ASSERT_NO_FATAL_FAILURE(m_application.start(profile));

    ASSERT_NO_FATAL_FAILURE(m_application.dictateTheSentence());
    EXPECT_EQ(finalText(), DictatingApplication::sentence());
    EXPECT_TRUE(waitFor([&] { return showsText(recognisedAs("German")); })) << screen();
    // Copied, the kept text lets the next dictation start.
    ASSERT_TRUE(waitFor([&] { return m_application.pressButton("ptt.copy"); })) << screen();

    ASSERT_TRUE(open("shell.settings", "settings.model_section")) << screen();
    const QString languageMenu = localized("settings.language_title");
    ASSERT_TRUE(choose(languageMenu, localized("settings.language_mine"))) << screen();
    EXPECT_TRUE(waitFor([&] { return m_application.shows("settings.language_mine_empty"); })) << screen();
    for (const char* language : {"French", "English"})
        ASSERT_TRUE(choose(localized("settings.add_language"), QString::fromLatin1(language))) << screen();
    ASSERT_TRUE(waitFor([&] { return showsText(localized("settings.remove_named").arg(QStringLiteral("English"))); }))
        << screen();
    EXPECT_TRUE(m_application.shows("settings.language_mine_description")) << screen();

    const QString wordField = localized("settings.vocabulary_field");
    for (const char* word : {"Quillvane", "Kubernetes"}) {
        ASSERT_TRUE(type(wordField, QString::fromLatin1(word))) << screen();
        ASSERT_TRUE(waitFor([&] { return lists(localized("settings.remove_named").arg(QString::fromLatin1(word))); }))
            << m_application.savedSettings().toStdString();
    }
    ASSERT_TRUE(type(wordField, QStringLiteral("Quillvane")));
    EXPECT_TRUE(waitFor([&] { return lists(localized("settings.vocabulary_duplicate").arg(QStringLiteral("Quillvane"))); }))
        << screen();

    // Return in the first field goes on to the second; an empty second removes.
    const struct {
        const char* recognised;
        const char* written;
        QString shown;
    } rules[] = {{"FOX", "hound", localized("settings.replacement_rule").arg(QStringLiteral("FOX"), QStringLiteral("hound"))},
                 {"lazy", "", localized("settings.replacement_rule_removes").arg(QStringLiteral("lazy"))}};
    for (const auto& rule : rules) {
        ASSERT_TRUE(type(localized("settings.replacement_recognised"), QString::fromLatin1(rule.recognised)));
        ASSERT_TRUE(type(localized("settings.replacement_written"), QString::fromLatin1(rule.written)));
        EXPECT_TRUE(waitFor([&] { return lists(rule.shown); })) << screen();
    }

    const QJsonObject saved = savedSettings();
    EXPECT_EQ(saved.value(QStringLiteral("recognition.languageMode")).toString(), QStringLiteral("mine"));
    EXPECT_EQ(saved.value(QStringLiteral("recognition.languages")).toArray(), (QJsonArray {"fr", "en"}));
    EXPECT_EQ(saved.value(QStringLiteral("recognition.vocabulary")).toArray(), (QJsonArray {"Quillvane", "Kubernetes"}));
    EXPECT_EQ(saved.value(QStringLiteral("replacements.rules")).toArray(),
              (QJsonArray {QJsonObject {{"recognised", "FOX"}, {"written", "hound"}},
                           QJsonObject {{"recognised", "lazy"}, {"written", ""}}}));
    EXPECT_FALSE(saved.contains(QStringLiteral("recognition.translate"))) << "translation was turned on";

    // The prompted sentence is "The lazy fox jumps."
    const QString written = QStringLiteral("The hound jumps.");
    // Away from the settings' fields, which would take the text.
    ASSERT_TRUE(press("push button", localized("shell.capture")));
    ASSERT_TRUE(waitFor([&] { return !lists(localized("settings.vocabulary_field")); })) << screen();
    ASSERT_NO_FATAL_FAILURE(m_application.dictateTheSentence(QStringLiteral("quillvane_mic_feed"), written));
    EXPECT_TRUE(waitFor([&] { return finalText() == written; })) << finalText().toStdString();
    EXPECT_TRUE(waitFor([&] { return showsText(recognisedAs("French")); })) << screen();
}

// An English-only model fixes English: the language card says so instead of its menu,
// offers the list of models, and translation cannot be turned on.
TEST_F(LanguagesAndWordsTest, AnEnglishOnlyModelSaysSoAndOffersTheModels)
{
    DictatingApplication::Profile profile;
    profile.modelFile = QStringLiteral(QUILLVANE_ENGLISH_MODEL);
    ASSERT_NO_FATAL_FAILURE(m_application.start(profile));
    ASSERT_TRUE(open("shell.settings", "settings.model_section")) << screen();

    ASSERT_TRUE(scrollTo(localized("settings.language_english_only"))) << screen();
    const auto root = m_driver.application(m_application.processID());
    ASSERT_TRUE(root);
    const auto menu = m_driver.findNamed(*root, QStringLiteral("push button"), localized("settings.language_title"));
    EXPECT_FALSE(menu && m_driver.isShowing(*menu)) << "the language menu shows";
    const auto translation = m_driver.findNamed(*root, QStringLiteral("check box"), localized("settings.translate_title"));
    ASSERT_TRUE(translation);
    EXPECT_FALSE(m_driver.isEnabled(*translation));
    EXPECT_TRUE(m_driver.description(*translation).contains(localized("settings.language_english_only")));

    ASSERT_TRUE(scrollTo(localized("settings.choose_multilingual_model"))) << screen();
    ASSERT_TRUE(press("push button", localized("settings.choose_multilingual_model"))) << screen();
    EXPECT_TRUE(waitFor([&] { return m_application.shows("models.close"); })) << screen();
}

} // namespace
