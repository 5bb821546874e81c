#pragma once

#include "core/TextReplacements.h"
#include "engine/service/RecognitionSettings.h"
#include "ui/SettingsListModel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

// The settings screen's language, vocabulary and replacement cards: what they list and
// say, in words, and the choices they pass on. Refusals of the last addition are said
// until the next change; stored values the settings could not read are named.
class RecognitionSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillvane::RecognitionSettings* settings READ settings WRITE setSettings NOTIFY changed)
    Q_PROPERTY(quillvane::TextReplacements* replacements READ replacements WRITE setReplacements NOTIFY changed)
    // Automatic, My languages, then every language by name.
    Q_PROPERTY(QStringList languageTitles READ languageTitles CONSTANT)
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
    Q_PROPERTY(QString languageDescription READ languageDescription NOTIFY changed)
    Q_PROPERTY(bool isEnglishOnly READ isEnglishOnly NOTIFY changed)
    Q_PROPERTY(bool showsMyLanguages READ showsMyLanguages NOTIFY changed)
    Q_PROPERTY(quillvane::SettingsListModel* myLanguages READ myLanguages CONSTANT)
    Q_PROPERTY(QStringList addableLanguageTitles READ addableLanguageTitles NOTIFY changed)
    Q_PROPERTY(bool translates READ translates NOTIFY changed)
    Q_PROPERTY(QString translateStateText READ translateStateText NOTIFY changed)
    Q_PROPERTY(QString languageProblem READ languageProblem NOTIFY changed)
    Q_PROPERTY(quillvane::SettingsListModel* vocabulary READ vocabulary CONSTANT)
    Q_PROPERTY(bool canAddVocabulary READ canAddVocabulary NOTIFY changed)
    Q_PROPERTY(QString vocabularyUsage READ vocabularyUsage NOTIFY changed)
    Q_PROPERTY(QString vocabularyMessage READ vocabularyMessage NOTIFY changed)
    Q_PROPERTY(QString vocabularyProblem READ vocabularyProblem NOTIFY changed)
    Q_PROPERTY(quillvane::SettingsListModel* replacementRules READ replacementRules CONSTANT)
    Q_PROPERTY(QString replacementMessage READ replacementMessage NOTIFY changed)
    Q_PROPERTY(QString replacementProblem READ replacementProblem NOTIFY changed)

public:
    explicit RecognitionSettingsViewModel(QObject* parent = nullptr);

    RecognitionSettings* settings() const { return m_settings; }
    void setSettings(RecognitionSettings* settings);
    TextReplacements* replacements() const { return m_replacements; }
    void setReplacements(TextReplacements* replacements);

    QStringList languageTitles() const;
    int languageIndex() const;
    QString languageDescription() const;
    bool isEnglishOnly() const;
    bool showsMyLanguages() const;
    SettingsListModel* myLanguages() { return &m_myLanguages; }
    QStringList addableLanguageTitles() const;
    bool translates() const;
    QString translateStateText() const;
    QString languageProblem() const;
    SettingsListModel* vocabulary() { return &m_vocabulary; }
    bool canAddVocabulary() const;
    QString vocabularyUsage() const;
    QString vocabularyMessage() const { return m_vocabularyMessage; }
    QString vocabularyProblem() const;
    SettingsListModel* replacementRules() { return &m_replacementRules; }
    QString replacementMessage() const { return m_replacementMessage; }
    QString replacementProblem() const;

    // Index into languageTitles.
    Q_INVOKABLE void chooseLanguage(int index);
    // Index into addableLanguageTitles; a row of myLanguages.
    Q_INVOKABLE void addLanguage(int index);
    Q_INVOKABLE void removeLanguage(int row);
    Q_INVOKABLE void setTranslates(bool translates);
    // True when the entry was taken, so the field can be emptied.
    Q_INVOKABLE bool addVocabulary(const QString& entry);
    Q_INVOKABLE void removeVocabulary(int row);
    Q_INVOKABLE bool addReplacement(const QString& recognised, const QString& written);
    Q_INVOKABLE void removeReplacement(int row);

    // A language code by name, in the application's language ("German"); the code itself
    // for one without a name.
    static QString languageName(const QString& code);

signals:
    void changed();

private:
    // The library's languages, by name.
    static const QStringList& sortedLanguages();
    QStringList addableLanguages() const;
    void refresh();

    QPointer<RecognitionSettings> m_settings;
    QPointer<TextReplacements> m_replacements;
    SettingsListModel m_myLanguages;
    SettingsListModel m_vocabulary;
    SettingsListModel m_replacementRules;
    QString m_vocabularyMessage;
    QString m_replacementMessage;
};

} // namespace quillvane
