#include "core/Localization.h"
#include "core/UserDefaults.h"
#include "engine/service/TranscriptionModel.h"
#include "tests/support/QStringPrinter.h"
#include "ui/RecognitionSettingsViewModel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace quillvane::test {
namespace {

using Mode = RecognitionSettings::LanguageMode;

// The cards' view model over the real settings in a scratch file, with a model from the
// model writer (the languages fixture, the English-only one) or none.
class RecognitionSettingsViewModelTest : public ::testing::Test {
protected:
    void writeDefaults(const QByteArray& json)
    {
        QFile file(m_folder.filePath(QStringLiteral("defaults.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(json) == json.size());
    }
    RecognitionSettingsViewModel& open(const char* modelPath = QUILLVANE_LANGUAGES_MODEL)
    {
        m_defaults = std::make_unique<UserDefaults>(m_folder.filePath(QStringLiteral("defaults.json")));
        const std::optional<QString> path = modelPath ? std::optional(QString::fromUtf8(modelPath)) : std::nullopt;
        m_model = std::make_unique<TranscriptionModel>([path] { return path; });
        m_settings = std::make_unique<RecognitionSettings>(*m_defaults, *m_model);
        m_replacements = std::make_unique<TextReplacements>(*m_defaults);
        m_view.setSettings(m_settings.get());
        m_view.setReplacements(m_replacements.get());
        if (modelPath) {
            m_model->loadModelIfNeeded();
            EXPECT_TRUE(QTest::qWaitFor([&] { return m_model->isReady(); }, 60000));
        }
        return m_view;
    }
    static QStringList titles(SettingsListModel* list)
    {
        QStringList shown;
        for (int row = 0; row < list->rowCount(); ++row)
            shown << list->data(list->index(row), SettingsListModel::TitleRole).toString();
        return shown;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<TranscriptionModel> m_model;
    std::unique_ptr<RecognitionSettings> m_settings;
    std::unique_ptr<TextReplacements> m_replacements;
    RecognitionSettingsViewModel m_view;
};

// The menu's places are the settings' choices: a language by its name, My languages
// with a list that offers only the languages not on it yet.
TEST_F(RecognitionSettingsViewModelTest, TheMenusChooseLanguagesByName)
{
    RecognitionSettingsViewModel& view = open();
    const QStringList menu = view.languageTitles();
    ASSERT_GE(menu.size(), 3);
    EXPECT_EQ(menu.mid(0, 2), (QStringList {localized("settings.language_automatic"), localized("settings.language_mine")}));
    EXPECT_EQ(view.languageIndex(), 0);

    view.chooseLanguage(int(menu.indexOf(QStringLiteral("German"))));
    EXPECT_EQ(m_settings->languageMode(), Mode::single);
    EXPECT_EQ(m_settings->language(), QStringLiteral("de"));
    EXPECT_EQ(view.languageIndex(), menu.indexOf(QStringLiteral("German")));
    EXPECT_EQ(view.languageDescription(), localized("settings.language_single_description").arg(QStringLiteral("German")));
    EXPECT_FALSE(view.showsMyLanguages());

    view.chooseLanguage(1);
    EXPECT_TRUE(view.showsMyLanguages());
    EXPECT_EQ(view.languageDescription(), localized("settings.language_mine_empty"));
    for (const char* name : {"French", "Japanese"})
        view.addLanguage(int(view.addableLanguageTitles().indexOf(QString::fromLatin1(name))));
    EXPECT_EQ(m_settings->languages(), (QStringList {QStringLiteral("fr"), QStringLiteral("ja")}));
    EXPECT_EQ(titles(view.myLanguages()), (QStringList {QStringLiteral("French"), QStringLiteral("Japanese")}));
    EXPECT_FALSE(view.addableLanguageTitles().contains(QStringLiteral("French")));
    EXPECT_EQ(view.addableLanguageTitles().size(), menu.size() - 4);
    EXPECT_EQ(view.languageDescription(), localized("settings.language_mine_description"));

    view.removeLanguage(0);
    EXPECT_EQ(m_settings->languages(), QStringList {QStringLiteral("ja")});
    view.addLanguage(-1);
    view.addLanguage(int(view.addableLanguageTitles().size()));
    view.removeLanguage(5);
    EXPECT_EQ(m_settings->languages(), QStringList {QStringLiteral("ja")}) << "a place outside the lists changed them";
}

// What the cards say when an entry is refused, until the next change; the rows they list.
TEST_F(RecognitionSettingsViewModelTest, RefusedEntriesAreSaidInWords)
{
    RecognitionSettingsViewModel& view = open();
    const QString tooLong(300, QLatin1Char('x'));
    const struct {
        QString entry;
        bool taken;
        QString message;
    } words[] = {
        {QStringLiteral("Quillvane"), true, QString()},
        {QStringLiteral("  "), false, localized("settings.vocabulary_empty")},
        {QStringLiteral(" QUILLVANE "), false, localized("settings.vocabulary_duplicate").arg(QStringLiteral("QUILLVANE"))},
        {tooLong, false, localized("settings.vocabulary_too_long").arg(tooLong).arg(312).arg(m_settings->vocabularyTokenBudget())},
        {QStringLiteral("Kubernetes"), true, QString()},
    };
    for (const auto& word : words) {
        EXPECT_EQ(view.addVocabulary(word.entry), word.taken) << word.entry.toStdString();
        EXPECT_EQ(view.vocabularyMessage(), word.message) << word.entry.toStdString();
    }
    EXPECT_EQ(titles(view.vocabulary()), (QStringList {QStringLiteral("Quillvane"), QStringLiteral("Kubernetes")}));
    (void)view.addVocabulary(QString());
    view.removeVocabulary(0);
    EXPECT_EQ(view.vocabularyMessage(), QString());

    const struct {
        const char* recognised;
        const char* written;
        bool taken;
        QString message;
    } rules[] = {
        {"quill vane", "Quillvane", true, QString()},
        {" ", "x", false, localized("settings.replacement_empty")},
        {"Quill  Vane", "QV", false, localized("settings.replacement_duplicate").arg(QStringLiteral("Quill Vane"))},
        {"um", "", true, QString()},
    };
    for (const auto& rule : rules) {
        EXPECT_EQ(view.addReplacement(QString::fromUtf8(rule.recognised), QString::fromUtf8(rule.written)), rule.taken)
            << rule.recognised;
        EXPECT_EQ(view.replacementMessage(), rule.message) << rule.recognised;
    }
    const QString first = localized("settings.replacement_rule").arg(QStringLiteral("quill vane"), QStringLiteral("Quillvane"));
    const QString second = localized("settings.replacement_rule_removes").arg(QStringLiteral("um"));
    EXPECT_EQ(titles(view.replacementRules()), (QStringList {first, second}));
    const QModelIndex row = view.replacementRules()->index(1);
    EXPECT_EQ(view.replacementRules()->data(row, SettingsListModel::RemoveNameRole).toString(),
              localized("settings.remove_named").arg(second));
}

// Words are counted with a model's own tokenizer: none, none can be added; a stored
// vocabulary too long for the model in use is said not to be used.
TEST_F(RecognitionSettingsViewModelTest, TheVocabularysRoomNeedsAModel)
{
    {
        RecognitionSettingsViewModel& view = open(nullptr);
        EXPECT_FALSE(view.canAddVocabulary());
        EXPECT_EQ(view.vocabularyUsage(), localized("settings.vocabulary_needs_model"));
        EXPECT_FALSE(view.addVocabulary(QStringLiteral("Quillvane")));
        EXPECT_EQ(view.vocabularyMessage(), localized("settings.vocabulary_needs_model"));
    }
    writeDefaults(R"({"recognition.vocabulary": [")" + QByteArray(300, 'x') + R"("]})");
    RecognitionSettingsViewModel& view = open();
    EXPECT_TRUE(view.canAddVocabulary());
    EXPECT_EQ(view.vocabularyUsage(),
              localized("settings.vocabulary_not_used").arg(301).arg(m_settings->vocabularyTokenBudget()));
    view.removeVocabulary(0);
    EXPECT_EQ(view.vocabularyUsage(), localized("settings.vocabulary_usage").arg(0));
}

// An English-only model: the card says English is fixed whatever was chosen, and hides
// the user's languages until a multilingual model is back.
TEST_F(RecognitionSettingsViewModelTest, AnEnglishOnlyModelFixesEnglish)
{
    writeDefaults(R"({"recognition.languageMode": "mine", "recognition.languages": ["de"]})");
    RecognitionSettingsViewModel& view = open(QUILLVANE_ENGLISH_MODEL);
    EXPECT_TRUE(view.isEnglishOnly());
    EXPECT_FALSE(view.showsMyLanguages());
    EXPECT_EQ(view.languageDescription(), localized("settings.language_english_only"));
}

// Stored values that could not be read are named on their cards, the others not.
TEST_F(RecognitionSettingsViewModelTest, DamagedStoredValuesAreNamed)
{
    writeDefaults(R"({"recognition.languageMode": 3, "recognition.translate": "yes",
                      "recognition.vocabulary": ["Quillvane"], "replacements.rules": 7})");
    RecognitionSettingsViewModel& view = open();
    const QString names = localized("settings.damaged_language_mode") + QStringLiteral(", ")
                          + localized("settings.damaged_translate");
    EXPECT_EQ(view.languageProblem(), localized("settings.damaged_settings").arg(names));
    EXPECT_EQ(view.vocabularyProblem(), QString());
    EXPECT_EQ(view.replacementProblem(),
              localized("settings.damaged_settings").arg(localized("settings.damaged_replacements")));
}

} // namespace
} // namespace quillvane::test
