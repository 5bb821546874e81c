#include "core/UserDefaults.h"
#include "engine/service/RecognitionSettings.h"
#include "engine/service/TranscriptionModel.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quillvane;

// The settings are checked with models our model writer makes.
#ifdef QUILLVANE_LANGUAGES_MODEL
namespace {

using Mode = RecognitionSettings::LanguageMode;
using Setting = RecognitionSettings::Setting;
using Reason = RecognitionSettings::VocabularyRefusal::Reason;

// Settings over a real engine: the languages fixture, the English-only one, or none.
class RecognitionSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { m_path = m_folder.filePath(QStringLiteral("defaults.json")); }

    void writeDefaults(const QByteArray& json)
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
    }
    // The settings with a model loaded from that file; none for no model.
    RecognitionSettings& open(const char* modelPath = QUILLVANE_LANGUAGES_MODEL)
    {
        m_settings.reset();
        m_model.reset();
        m_defaults = std::make_unique<UserDefaults>(m_path);
        const std::optional<QString> path = modelPath ? std::optional(QString::fromUtf8(modelPath)) : std::nullopt;
        m_model = std::make_unique<TranscriptionModel>([path] { return path; });
        m_settings = std::make_unique<RecognitionSettings>(*m_defaults, *m_model);
        if (modelPath) {
            m_model->loadModelIfNeeded();
            EXPECT_TRUE(QTest::qWaitFor([&] { return m_model->isReady(); }, 60000));
        }
        return *m_settings;
    }
    RecognitionOptions options() const { return m_settings->options(*m_model->engine()); }

    QTemporaryDir m_folder;
    QString m_path;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<TranscriptionModel> m_model;
    std::unique_ptr<RecognitionSettings> m_settings;
};

TEST_F(RecognitionSettingsTest, ANewUserDetectsEveryLanguageWithoutPromptOrTranslation)
{
    RecognitionSettings& settings = open();
    EXPECT_EQ(settings.languageMode(), Mode::automatic);
    EXPECT_FALSE(settings.translates());
    EXPECT_TRUE(settings.damagedSettings().isEmpty());
    EXPECT_EQ(options(), RecognitionOptions {});
    EXPECT_EQ(settings.vocabularyTokens(), 0);
}

TEST_F(RecognitionSettingsTest, ChoicesAreStoredAndShapeEveryPass)
{
    {
        RecognitionSettings& settings = open();
        QSignalSpy changes(&settings, &RecognitionSettings::changed);
        settings.setLanguageMode(Mode::mine);
        settings.addLanguage(QStringLiteral("fr"));
        settings.addLanguage(QStringLiteral("en"));
        settings.addLanguage(QStringLiteral("fr"));
        settings.addLanguage(QStringLiteral("xx"));
        settings.chooseLanguage(QStringLiteral("ja"));
        settings.setLanguageMode(Mode::mine);
        EXPECT_FALSE(settings.addVocabulary(QStringLiteral("  Quillvane ")));
        EXPECT_FALSE(settings.addVocabulary(QStringLiteral("Kubernetes")));
        EXPECT_GE(changes.count(), 6);
    }
    RecognitionSettings& settings = open();
    EXPECT_EQ(settings.languageMode(), Mode::mine);
    EXPECT_EQ(settings.languages(), (QStringList {QStringLiteral("fr"), QStringLiteral("en")}));
    EXPECT_EQ(settings.language(), QStringLiteral("ja"));
    EXPECT_EQ(settings.vocabulary(), (QStringList {QStringLiteral("Quillvane"), QStringLiteral("Kubernetes")}));
    const RecognitionOptions mine = options();
    EXPECT_EQ(mine.language, QString());
    EXPECT_EQ(mine.detectAmong, settings.languages());
    EXPECT_EQ(mine.prompt, QStringLiteral(" Quillvane, Kubernetes"));
    EXPECT_EQ(settings.vocabularyTokens(), 22);

    settings.setLanguageMode(Mode::single);
    EXPECT_EQ(options().language, QStringLiteral("ja"));
    EXPECT_TRUE(options().detectAmong.isEmpty());
    settings.removeLanguage(QStringLiteral("fr"));
    settings.removeVocabulary(0);
    EXPECT_EQ(settings.languages(), QStringList {QStringLiteral("en")});
    EXPECT_EQ(options().prompt, QStringLiteral(" Kubernetes"));
    EXPECT_EQ(settings.vocabularyTokens(), 11);
}

// Nothing but its own switch turns translation on, and the switch turns it off again.
TEST_F(RecognitionSettingsTest, TranslationIsOnOnlyWhileItsSwitchIs)
{
    RecognitionSettings& settings = open();
    const std::function<void()> otherChanges[] = {
        [&] { settings.setLanguageMode(Mode::mine); },
        [&] { settings.addLanguage(QStringLiteral("de")); },
        [&] { settings.chooseLanguage(QStringLiteral("en")); },
        [&] { settings.setLanguageMode(Mode::automatic); },
        [&] { (void)settings.addVocabulary(QStringLiteral("Quillvane")); },
        [&] { settings.removeLanguage(QStringLiteral("de")); },
    };
    for (const auto& change : otherChanges) {
        change();
        EXPECT_FALSE(options().translate);
    }
    settings.setTranslates(true);
    EXPECT_TRUE(options().translate);
    for (const auto& change : otherChanges) {
        change();
        EXPECT_TRUE(options().translate);
    }
    settings.setTranslates(false);
    EXPECT_FALSE(open().translates());
}

TEST_F(RecognitionSettingsTest, AVocabularyThatDoesNotFitIsRefusedNotCut)
{
    RecognitionSettings& settings = open();
    ASSERT_FALSE(settings.addVocabulary(QStringLiteral("Quillvane")));
    const QString tooLong(220, QLatin1Char('x')); // a token a byte in the fixture's vocabulary
    const auto refused = settings.addVocabulary(tooLong);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->reason, Reason::doesNotFit);
    EXPECT_EQ(refused->neededTokens, 10 + 2 + 220);
    EXPECT_EQ(settings.vocabularyTokenBudget(), 224);
    EXPECT_EQ(settings.addVocabulary(QStringLiteral(" \t"))->reason, Reason::empty);
    EXPECT_EQ(settings.addVocabulary(QStringLiteral("QUILLVANE"))->reason, Reason::duplicate);
    EXPECT_EQ(settings.vocabulary(), QStringList {QStringLiteral("Quillvane")});
    EXPECT_EQ(open().vocabulary(), QStringList {QStringLiteral("Quillvane")});

    // The count needs the model's own tokens.
    EXPECT_EQ(open(nullptr).addVocabulary(QStringLiteral("Kubernetes"))->reason, Reason::noModel);
    EXPECT_EQ(m_settings->vocabularyTokens(), std::nullopt);
}

// A stored vocabulary too long for the model in use (made for another one, or by hand) is
// not given to the engine at all, and says so.
TEST_F(RecognitionSettingsTest, AStoredVocabularyTooLongForTheModelIsNotUsed)
{
    writeDefaults(R"({"recognition.vocabulary": [")" + QByteArray(300, 'x') + R"("]})");
    RecognitionSettings& settings = open();
    EXPECT_FALSE(settings.vocabularyFits());
    EXPECT_EQ(settings.vocabularyTokens(), 301);
    EXPECT_EQ(options().prompt, QString());
    settings.removeVocabulary(0);
    EXPECT_TRUE(settings.vocabularyFits());
}

TEST_F(RecognitionSettingsTest, AnEnglishOnlyModelIgnoresTheLanguageAndTheTranslation)
{
    {
        RecognitionSettings& settings = open();
        settings.chooseLanguage(QStringLiteral("de"));
        settings.setTranslates(true);
        EXPECT_FALSE(settings.isEnglishOnly());
        EXPECT_EQ(options().language, QStringLiteral("de"));
    }
    RecognitionSettings& settings = open(QUILLVANE_ENGLISH_MODEL);
    EXPECT_TRUE(settings.isEnglishOnly());
    EXPECT_EQ(settings.language(), QStringLiteral("de")) << "the choice waits for a multilingual model";
    EXPECT_EQ(options(), RecognitionOptions {});
}

// Each damaged value is refused on its own; the other settings, ours and the rest, stay.
TEST_F(RecognitionSettingsTest, DamagedValuesAreRefusedAndTheRestKept)
{
    const struct {
        const char* value;
        Setting damaged;
    } cases[] = {
        {R"("recognition.languageMode": "sometimes")", Setting::languageMode},
        {R"("recognition.languageMode": 2)", Setting::languageMode},
        {R"("recognition.language": "klingon")", Setting::language},
        {R"("recognition.languages": ["fr", 7])", Setting::languages},
        {R"("recognition.languages": ["fr", "fr"])", Setting::languages},
        {R"("recognition.languages": "fr")", Setting::languages},
        {R"("recognition.translate": "yes")", Setting::translate},
        {R"("recognition.vocabulary": ["Quillvane", ""])", Setting::vocabulary},
        {R"("recognition.vocabulary": {"Quillvane": 1})", Setting::vocabulary},
    };
    for (const auto& c : cases) {
        const QByteArray vocabulary = c.damaged == Setting::vocabulary ? "" : R"("recognition.vocabulary": ["Kubernetes"], )";
        writeDefaults(R"({"ptt.pushToTalkKey": "F9", )" + vocabulary + c.value + "}");
        RecognitionSettings& settings = open();
        EXPECT_EQ(settings.damagedSettings(), QList<Setting> {c.damaged}) << c.value;
        EXPECT_EQ(m_defaults->stringValue(QStringLiteral("ptt.pushToTalkKey")), QStringLiteral("F9")) << c.value;
        EXPECT_EQ(settings.languageMode(), Mode::automatic) << c.value;
        EXPECT_FALSE(settings.translates()) << c.value;
        EXPECT_EQ(settings.vocabulary().isEmpty(), c.damaged == Setting::vocabulary) << c.value;
    }
    // Choosing again replaces the damaged value.
    EXPECT_FALSE(m_settings->addVocabulary(QStringLiteral("Quillvane")));
    EXPECT_TRUE(open().damagedSettings().isEmpty());
    EXPECT_EQ(m_settings->vocabulary(), QStringList {QStringLiteral("Quillvane")});

    writeDefaults(R"({"recognition.languageMode": "single"})");
    EXPECT_EQ(open().damagedSettings(), QList<Setting> {Setting::language}) << "one language, but which?";
    EXPECT_EQ(options(), RecognitionOptions {});
}

} // namespace
#endif
