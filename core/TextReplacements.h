#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace quillvane {

class UserDefaults;

// "What was recognised → what to write".
struct ReplacementRule {
    // Matched as whole words in any case; runs of spaces count as one.
    QString recognised;
    // Written as typed; empty removes the phrase.
    QString written;

    bool operator==(const ReplacementRule&) const = default;
};

// The text with every rule applied in one pass from the start: at each place the longest
// phrase that matches wins, the first rule of equal ones, and what a rule writes is not
// matched again. Where a phrase is removed, the words around it are joined by one space,
// by none at either end of the text or before punctuation, and punctuation right after it
// goes too where nothing comes before it or what does ends a clause already.
QString applyReplacements(const QString& text, const QList<ReplacementRule>& rules);

// The user's replacement rules, stored with the other settings. Rules that cannot be read
// from the settings are not used, and say so, until the user changes the rules.
class TextReplacements : public QObject {
    Q_OBJECT

public:
    static constexpr const char* rulesKey = "replacements.rules";
    enum class Refusal { noRecognisedText, duplicate };

    explicit TextReplacements(UserDefaults& defaults, QObject* parent = nullptr);

    QList<ReplacementRule> rules() const { return m_rules; }
    bool isDamaged() const { return m_isDamaged; }
    QString apply(const QString& text) const { return applyReplacements(text, m_rules); }

    // Refused without a phrase to match, or when a rule matches the same phrase already.
    [[nodiscard]] std::optional<Refusal> add(const ReplacementRule& rule);
    void remove(int index);

signals:
    void rulesChanged();

private:
    void store(QList<ReplacementRule> rules);

    UserDefaults& m_defaults;
    QList<ReplacementRule> m_rules;
    bool m_isDamaged = false;
};

} // namespace quillvane
