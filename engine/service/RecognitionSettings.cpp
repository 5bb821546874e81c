#include "engine/service/RecognitionSettings.h"

#include "core/UserDefaults.h"
#include "engine/service/TranscriptionModel.h"

#include <QJsonArray>

#include <array>
#include <utility>

namespace quillvane {

namespace {

constexpr std::array<std::pair<RecognitionSettings::LanguageMode, const char*>, 3> kModeNames {{
    {RecognitionSettings::LanguageMode::automatic, "automatic"},
    {RecognitionSettings::LanguageMode::single, "single"},
    {RecognitionSettings::LanguageMode::mine, "mine"},
}};

std::optional<RecognitionSettings::LanguageMode> modeNamed(const QString& name)
{
    for (const auto& [mode, modeName] : kModeNames)
        if (name == QLatin1String(modeName))
            return mode;
    return std::nullopt;
}

QString nameOf(RecognitionSettings::LanguageMode mode)
{
    for (const auto& [known, modeName] : kModeNames)
        if (known == mode)
            return QString::fromLatin1(modeName);
    return {};
}

bool isLanguage(const QString& code)
{
    return WhisperEngine::languageCodes().contains(code);
}

// Every item a string that passes the check, none twice; otherwise nothing.
std::optional<QStringList> stringsOf(const QJsonArray& stored, bool (*isValid)(const QString&))
{
    QStringList strings;
    for (const QJsonValue& item : stored) {
        if (!item.isString() || !isValid(item.toString()) || strings.contains(item.toString()))
            return std::nullopt;
        strings << item.toString();
    }
    return strings;
}

bool isVocabularyEntry(const QString& entry)
{
    return !entry.simplified().isEmpty();
}

} // namespace

RecognitionSettings::RecognitionSettings(UserDefaults& defaults, TranscriptionModel& model, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_model(model)
{
    read();
    countVocabulary();
    connect(&m_model, &TranscriptionModel::engineChanged, this, [this] {
        countVocabulary();
        emit changed();
    });
}

void RecognitionSettings::read()
{
    const auto key = [](const char* name) { return QString::fromLatin1(name); };
    const auto readOne = [this, &key](const char* name, Setting setting, auto parse) {
        if (m_defaults.contains(key(name)))
            markDamaged(setting, !parse());
    };
    readOne(languageModeKey, Setting::languageMode, [&] {
        const auto mode = modeNamed(m_defaults.stringValue(key(languageModeKey)).value_or(QString()));
        m_languageMode = mode.value_or(LanguageMode::automatic);
        return mode.has_value();
    });
    readOne(languageKey, Setting::language, [&] {
        const QString code = m_defaults.stringValue(key(languageKey)).value_or(QString());
        m_language = isLanguage(code) ? code : QString();
        return !m_language.isEmpty();
    });
    readOne(languagesKey, Setting::languages, [&] {
        const auto stored = m_defaults.arrayValue(key(languagesKey));
        const auto codes = stored ? stringsOf(*stored, &isLanguage) : std::nullopt;
        m_languages = codes.value_or(QStringList());
        return codes.has_value();
    });
    readOne(translateKey, Setting::translate, [&] {
        const auto translates = m_defaults.boolValue(key(translateKey));
        m_translates = translates.value_or(false);
        return translates.has_value();
    });
    readOne(vocabularyKey, Setting::vocabulary, [&] {
        const auto stored = m_defaults.arrayValue(key(vocabularyKey));
        const auto entries = stored ? stringsOf(*stored, &isVocabularyEntry) : std::nullopt;
        m_vocabulary = entries.value_or(QStringList());
        return entries.has_value();
    });
    // One language without a language to speak is no choice at all.
    if (m_languageMode == LanguageMode::single && m_language.isEmpty()) {
        m_languageMode = LanguageMode::automatic;
        markDamaged(Setting::language, true);
    }
}

void RecognitionSettings::markDamaged(Setting setting, bool damaged)
{
    m_damaged.removeAll(setting);
    if (damaged)
        m_damaged.append(setting);
}

bool RecognitionSettings::isEnglishOnly() const
{
    const std::shared_ptr<WhisperEngine> engine = m_model.engine();
    return engine && !engine->isMultilingual();
}

int RecognitionSettings::vocabularyTokenBudget() const
{
    const std::shared_ptr<WhisperEngine> engine = m_model.engine();
    return engine ? engine->promptTokenBudget() : 0;
}

bool RecognitionSettings::vocabularyFits() const
{
    return m_vocabularyTokens && *m_vocabularyTokens <= vocabularyTokenBudget();
}

void RecognitionSettings::setLanguageMode(LanguageMode mode)
{
    m_defaults.setString(QString::fromLatin1(languageModeKey), nameOf(mode));
    markDamaged(Setting::languageMode, false);
    m_languageMode = mode;
    emit changed();
}

void RecognitionSettings::chooseLanguage(const QString& code)
{
    if (!isLanguage(code))
        return;
    m_defaults.setString(QString::fromLatin1(languageKey), code);
    m_language = code;
    markDamaged(Setting::language, false);
    setLanguageMode(LanguageMode::single);
}

void RecognitionSettings::addLanguage(const QString& code)
{
    if (isLanguage(code) && !m_languages.contains(code))
        storeLanguages(m_languages + QStringList {code});
}

void RecognitionSettings::removeLanguage(const QString& code)
{
    QStringList languages = m_languages;
    if (languages.removeAll(code) > 0)
        storeLanguages(std::move(languages));
}

void RecognitionSettings::storeLanguages(QStringList languages)
{
    m_defaults.setArray(QString::fromLatin1(languagesKey), QJsonArray::fromStringList(languages));
    m_languages = std::move(languages);
    markDamaged(Setting::languages, false);
    emit changed();
}

void RecognitionSettings::setTranslates(bool translates)
{
    m_defaults.setBool(QString::fromLatin1(translateKey), translates);
    m_translates = translates;
    markDamaged(Setting::translate, false);
    emit changed();
}

std::optional<RecognitionSettings::VocabularyRefusal> RecognitionSettings::addVocabulary(const QString& entry)
{
    using Reason = VocabularyRefusal::Reason;
    const QString word = entry.simplified();
    if (word.isEmpty())
        return VocabularyRefusal {Reason::empty};
    for (const QString& existing : std::as_const(m_vocabulary))
        if (existing.compare(word, Qt::CaseInsensitive) == 0)
            return VocabularyRefusal {Reason::duplicate};
    const std::shared_ptr<WhisperEngine> engine = m_model.engine();
    const QStringList vocabulary = m_vocabulary + QStringList {word};
    const std::optional<int> tokens = engine ? engine->countTokens(promptFor(vocabulary)) : std::nullopt;
    if (!tokens)
        return VocabularyRefusal {Reason::noModel};
    if (*tokens > engine->promptTokenBudget())
        return VocabularyRefusal {Reason::doesNotFit, *tokens};
    m_defaults.setArray(QString::fromLatin1(vocabularyKey), QJsonArray::fromStringList(vocabulary));
    m_vocabulary = vocabulary;
    m_vocabularyTokens = tokens;
    markDamaged(Setting::vocabulary, false);
    emit changed();
    return std::nullopt;
}

void RecognitionSettings::removeVocabulary(int index)
{
    if (index < 0 || index >= m_vocabulary.size())
        return;
    m_vocabulary.removeAt(index);
    m_defaults.setArray(QString::fromLatin1(vocabularyKey), QJsonArray::fromStringList(m_vocabulary));
    markDamaged(Setting::vocabulary, false);
    countVocabulary();
    emit changed();
}

void RecognitionSettings::countVocabulary()
{
    const std::shared_ptr<WhisperEngine> engine = m_model.engine();
    m_vocabularyTokens = engine ? engine->countTokens(promptFor(m_vocabulary)) : std::nullopt;
}

RecognitionOptions RecognitionSettings::options(const WhisperEngine& engine) const
{
    RecognitionOptions options;
    if (engine.isMultilingual()) {
        if (m_languageMode == LanguageMode::single)
            options.language = m_language;
        if (m_languageMode == LanguageMode::mine)
            options.detectAmong = m_languages;
        options.translate = m_translates;
    }
    const QString prompt = promptFor(m_vocabulary);
    const std::optional<int> tokens =
        &engine == m_model.engine().get() ? m_vocabularyTokens : engine.countTokens(prompt);
    if (tokens && *tokens <= engine.promptTokenBudget())
        options.prompt = prompt;
    return options;
}

QString RecognitionSettings::promptFor(const QStringList& vocabulary)
{
    return vocabulary.isEmpty() ? QString() : QLatin1Char(' ') + vocabulary.join(QStringLiteral(", "));
}

} // namespace quillvane
