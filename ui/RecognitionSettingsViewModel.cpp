#include "ui/RecognitionSettingsViewModel.h"

#include "core/Localization.h"
#include "engine/service/WhisperEngine.h"

#include <QCollator>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace quillvane {

namespace {

using Mode = RecognitionSettings::LanguageMode;
using Setting = RecognitionSettings::Setting;
using Reason = RecognitionSettings::VocabularyRefusal::Reason;

// Automatic and My languages come before the languages in the menu.
constexpr int kFirstLanguageIndex = 2;

QString damagedText(const QStringList& keys)
{
    QStringList names;
    for (const QString& key : keys)
        names << localized(key);
    return names.isEmpty() ? QString() : localized("settings.damaged_settings").arg(names.join(QStringLiteral(", ")));
}

QString refusalText(const RecognitionSettings::VocabularyRefusal& refusal, const QString& entry, int budget)
{
    switch (refusal.reason) {
    case Reason::empty:
        return localized("settings.vocabulary_empty");
    case Reason::duplicate:
        return localized("settings.vocabulary_duplicate").arg(entry.simplified());
    case Reason::noModel:
        return localized("settings.vocabulary_needs_model");
    case Reason::doesNotFit:
        return localized("settings.vocabulary_too_long").arg(entry.simplified()).arg(refusal.neededTokens).arg(budget);
    }
    return {};
}

} // namespace

RecognitionSettingsViewModel::RecognitionSettingsViewModel(QObject* parent)
    : QObject(parent)
{
}

void RecognitionSettingsViewModel::setSettings(RecognitionSettings* settings)
{
    if (m_settings == settings)
        return;
    if (m_settings)
        m_settings->disconnect(this);
    m_settings = settings;
    if (m_settings)
        connect(m_settings, &RecognitionSettings::changed, this, &RecognitionSettingsViewModel::refresh);
    refresh();
}

void RecognitionSettingsViewModel::setReplacements(TextReplacements* replacements)
{
    if (m_replacements == replacements)
        return;
    if (m_replacements)
        m_replacements->disconnect(this);
    m_replacements = replacements;
    if (m_replacements)
        connect(m_replacements, &TextReplacements::rulesChanged, this, &RecognitionSettingsViewModel::refresh);
    refresh();
}

QString RecognitionSettingsViewModel::languageName(const QString& code)
{
    // Whisper writes Javanese as "jw", where the standard code is "jv".
    const QString standard = code == QLatin1String("jw") ? QStringLiteral("jv") : code;
    const QLocale::Language language = QLocale::codeToLanguage(standard);
    return language == QLocale::AnyLanguage ? code : QLocale::languageToString(language);
}

const QStringList& RecognitionSettingsViewModel::sortedLanguages()
{
    static const QStringList codes = [] {
        QStringList all = WhisperEngine::languageCodes();
        QCollator collator;
        std::sort(all.begin(), all.end(), [&](const QString& a, const QString& b) {
            return collator.compare(languageName(a), languageName(b)) < 0;
        });
        return all;
    }();
    return codes;
}

QStringList RecognitionSettingsViewModel::languageTitles() const
{
    QStringList titles {localized("settings.language_automatic"), localized("settings.language_mine")};
    for (const QString& code : sortedLanguages())
        titles << languageName(code);
    return titles;
}

int RecognitionSettingsViewModel::languageIndex() const
{
    if (!m_settings || m_settings->languageMode() == Mode::automatic)
        return 0;
    if (m_settings->languageMode() == Mode::mine)
        return 1;
    return kFirstLanguageIndex + static_cast<int>(sortedLanguages().indexOf(m_settings->language()));
}

QString RecognitionSettingsViewModel::languageDescription() const
{
    if (!m_settings)
        return {};
    if (isEnglishOnly())
        return localized("settings.language_english_only");
    switch (m_settings->languageMode()) {
    case Mode::automatic:
        return localized("settings.language_automatic_description");
    case Mode::single:
        return localized("settings.language_single_description").arg(languageName(m_settings->language()));
    case Mode::mine:
        return localized(m_settings->languages().isEmpty() ? "settings.language_mine_empty"
                                                           : "settings.language_mine_description");
    }
    return {};
}

bool RecognitionSettingsViewModel::isEnglishOnly() const
{
    return m_settings && m_settings->isEnglishOnly();
}

bool RecognitionSettingsViewModel::showsMyLanguages() const
{
    return m_settings && !isEnglishOnly() && m_settings->languageMode() == Mode::mine;
}

QStringList RecognitionSettingsViewModel::addableLanguages() const
{
    QStringList codes;
    for (const QString& code : sortedLanguages())
        if (!m_settings || !m_settings->languages().contains(code))
            codes << code;
    return codes;
}

QStringList RecognitionSettingsViewModel::addableLanguageTitles() const
{
    QStringList titles;
    for (const QString& code : addableLanguages())
        titles << languageName(code);
    return titles;
}

bool RecognitionSettingsViewModel::translates() const
{
    return m_settings && m_settings->translates();
}

QString RecognitionSettingsViewModel::translateStateText() const
{
    return localized(translates() ? "settings.raw_audio_toggle_on" : "settings.raw_audio_toggle_off");
}

QString RecognitionSettingsViewModel::languageProblem() const
{
    if (!m_settings)
        return {};
    QStringList keys;
    const QList<Setting> damaged = m_settings->damagedSettings();
    if (damaged.contains(Setting::languageMode))
        keys << QStringLiteral("settings.damaged_language_mode");
    if (damaged.contains(Setting::language))
        keys << QStringLiteral("settings.damaged_language");
    if (damaged.contains(Setting::languages))
        keys << QStringLiteral("settings.damaged_languages");
    if (damaged.contains(Setting::translate))
        keys << QStringLiteral("settings.damaged_translate");
    return damagedText(keys);
}

bool RecognitionSettingsViewModel::canAddVocabulary() const
{
    return m_settings && m_settings->vocabularyTokens().has_value();
}

QString RecognitionSettingsViewModel::vocabularyUsage() const
{
    if (!canAddVocabulary())
        return localized("settings.vocabulary_needs_model");
    const int tokens = *m_settings->vocabularyTokens();
    const int budget = m_settings->vocabularyTokenBudget();
    if (!m_settings->vocabularyFits())
        return localized("settings.vocabulary_not_used").arg(tokens).arg(budget);
    return localized("settings.vocabulary_usage").arg(std::lround(100.0 * tokens / std::max(budget, 1)));
}

QString RecognitionSettingsViewModel::vocabularyProblem() const
{
    const bool damaged = m_settings && m_settings->damagedSettings().contains(Setting::vocabulary);
    return damagedText(damaged ? QStringList {QStringLiteral("settings.damaged_vocabulary")} : QStringList());
}

QString RecognitionSettingsViewModel::replacementProblem() const
{
    const bool damaged = m_replacements && m_replacements->isDamaged();
    return damagedText(damaged ? QStringList {QStringLiteral("settings.damaged_replacements")} : QStringList());
}

void RecognitionSettingsViewModel::chooseLanguage(int index)
{
    if (!m_settings)
        return;
    if (index == 0)
        m_settings->setLanguageMode(Mode::automatic);
    else if (index == 1)
        m_settings->setLanguageMode(Mode::mine);
    else if (index - kFirstLanguageIndex < sortedLanguages().size())
        m_settings->chooseLanguage(sortedLanguages().value(index - kFirstLanguageIndex));
}

void RecognitionSettingsViewModel::addLanguage(int index)
{
    const QStringList codes = addableLanguages();
    if (m_settings && index >= 0 && index < codes.size())
        m_settings->addLanguage(codes.at(index));
}

void RecognitionSettingsViewModel::removeLanguage(int row)
{
    if (m_settings && row >= 0 && row < m_settings->languages().size())
        m_settings->removeLanguage(m_settings->languages().at(row));
}

void RecognitionSettingsViewModel::setTranslates(bool translates)
{
    if (m_settings)
        m_settings->setTranslates(translates);
}

bool RecognitionSettingsViewModel::addVocabulary(const QString& entry)
{
    if (!m_settings)
        return false;
    const auto refusal = m_settings->addVocabulary(entry);
    m_vocabularyMessage = refusal ? refusalText(*refusal, entry, m_settings->vocabularyTokenBudget()) : QString();
    emit changed();
    return !refusal;
}

void RecognitionSettingsViewModel::removeVocabulary(int row)
{
    m_vocabularyMessage.clear();
    if (m_settings)
        m_settings->removeVocabulary(row);
}

bool RecognitionSettingsViewModel::addReplacement(const QString& recognised, const QString& written)
{
    if (!m_replacements)
        return false;
    const auto refusal = m_replacements->add({recognised, written});
    m_replacementMessage = !refusal ? QString()
        : *refusal == TextReplacements::Refusal::duplicate
        ? localized("settings.replacement_duplicate").arg(recognised.simplified())
        : localized("settings.replacement_empty");
    emit changed();
    return !refusal;
}

void RecognitionSettingsViewModel::removeReplacement(int row)
{
    m_replacementMessage.clear();
    if (m_replacements)
        m_replacements->remove(row);
}

void RecognitionSettingsViewModel::refresh()
{
    QList<SettingsListModel::Row> languages;
    for (const QString& code : m_settings ? m_settings->languages() : QStringList())
        languages.append({languageName(code), localized("settings.remove_named").arg(languageName(code))});
    m_myLanguages.setRows(languages);
    QList<SettingsListModel::Row> words;
    for (const QString& word : m_settings ? m_settings->vocabulary() : QStringList())
        words.append({word, localized("settings.remove_named").arg(word)});
    m_vocabulary.setRows(words);
    QList<SettingsListModel::Row> rules;
    for (const ReplacementRule& rule : m_replacements ? m_replacements->rules() : QList<ReplacementRule>()) {
        const QString title = rule.written.isEmpty()
            ? localized("settings.replacement_rule_removes").arg(rule.recognised)
            : localized("settings.replacement_rule").arg(rule.recognised, rule.written);
        rules.append({title, localized("settings.remove_named").arg(title)});
    }
    m_replacementRules.setRows(rules);
    emit changed();
}

} // namespace quillvane
