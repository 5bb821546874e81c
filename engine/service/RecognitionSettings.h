#pragma once

#include "engine/service/RecognitionOptions.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

namespace quillvane {

class TranscriptionModel;
class UserDefaults;
class WhisperEngine;

// The user's languages and words for recognition, stored with the other settings: which
// language is spoken (detected among all, one, or the likeliest of the user's own),
// translation into English (off until the user turns it on), and the vocabulary given to
// the engine as the prompt of every pass. Stored values it cannot read are not used, and
// say so, until the user sets them again. Lives on the main thread.
class RecognitionSettings : public QObject {
    Q_OBJECT

public:
    enum class LanguageMode { automatic, single, mine };
    // The stored settings that can be found damaged.
    enum class Setting { languageMode, language, languages, translate, vocabulary };
    struct VocabularyRefusal {
        enum class Reason { empty, duplicate, noModel, doesNotFit } reason;
        int neededTokens = 0; // doesNotFit: what the vocabulary would take with the entry
    };

    static constexpr const char* languageModeKey = "recognition.languageMode";
    static constexpr const char* languageKey = "recognition.language";
    static constexpr const char* languagesKey = "recognition.languages";
    static constexpr const char* translateKey = "recognition.translate";
    static constexpr const char* vocabularyKey = "recognition.vocabulary";

    RecognitionSettings(UserDefaults& defaults, TranscriptionModel& model, QObject* parent = nullptr);

    LanguageMode languageMode() const { return m_languageMode; }
    // The one language of that mode, a code such as "de"; empty until chosen.
    QString language() const { return m_language; }
    // The user's own languages, codes in the order chosen.
    QStringList languages() const { return m_languages; }
    bool translates() const { return m_translates; }
    QStringList vocabulary() const { return m_vocabulary; }
    QList<Setting> damagedSettings() const { return m_damaged; }

    // The loaded model knows English only: it ignores the language and the translation.
    bool isEnglishOnly() const;
    // The vocabulary's tokens for the loaded model, and the most a prompt holds; none
    // and 0 without a model.
    std::optional<int> vocabularyTokens() const { return m_vocabularyTokens; }
    int vocabularyTokenBudget() const;
    // The vocabulary is given to the engine only while it fits: a vocabulary made for
    // one model may be too long for the next, and is never cut.
    bool vocabularyFits() const;

    void setLanguageMode(LanguageMode mode);
    // The one language, which becomes the mode.
    void chooseLanguage(const QString& code);
    void addLanguage(const QString& code);
    void removeLanguage(const QString& code);
    void setTranslates(bool translates);
    [[nodiscard]] std::optional<VocabularyRefusal> addVocabulary(const QString& entry);
    void removeVocabulary(int index);

    // What a pass on that engine is asked to do now.
    RecognitionOptions options(const WhisperEngine& engine) const;
    // The prompt a vocabulary makes: its entries after a space, separated by commas.
    static QString promptFor(const QStringList& vocabulary);

signals:
    void changed();

private:
    void read();
    void markDamaged(Setting setting, bool damaged);
    void storeLanguages(QStringList languages);
    void countVocabulary();

    UserDefaults& m_defaults;
    TranscriptionModel& m_model;
    LanguageMode m_languageMode = LanguageMode::automatic;
    QString m_language;
    QStringList m_languages;
    bool m_translates = false;
    QStringList m_vocabulary;
    QList<Setting> m_damaged;
    std::optional<int> m_vocabularyTokens;
};

} // namespace quillvane
