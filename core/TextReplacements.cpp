#include "core/TextReplacements.h"

#include "core/UserDefaults.h"

#include <QJsonArray>
#include <QJsonObject>

namespace quillvane {

namespace {

bool isWordCharacter(char32_t c)
{
    return QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing
        || QChar::category(c) == QChar::Mark_SpacingCombining;
}

// Whether the character ending before `at`, or starting there, belongs to a word.
bool wordBefore(QStringView text, qsizetype at)
{
    if (at <= 0)
        return false;
    const bool pair = at >= 2 && text[at - 1].isLowSurrogate() && text[at - 2].isHighSurrogate();
    return isWordCharacter(pair ? QChar::surrogateToUcs4(text[at - 2], text[at - 1]) : text[at - 1].unicode());
}

bool wordAt(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return false;
    const bool pair = at + 1 < text.size() && text[at].isHighSurrogate() && text[at + 1].isLowSurrogate();
    return isWordCharacter(pair ? QChar::surrogateToUcs4(text[at], text[at + 1]) : text[at].unicode());
}

// A phrase that begins or ends with a word character matches only where the text's
// word begins or ends there too.
bool matchesAt(QStringView text, qsizetype at, QStringView phrase)
{
    const qsizetype end = at + phrase.size();
    if (end > text.size() || text.mid(at, phrase.size()).compare(phrase, Qt::CaseInsensitive) != 0)
        return false;
    const bool startsWord = wordAt(phrase, 0) && wordBefore(text, at);
    const bool endsWord = wordBefore(phrase, phrase.size()) && wordAt(text, end);
    return !startsWord && !endsWord;
}

bool isClosingPunctuation(QChar c)
{
    return QStringLiteral(".,;:!?)]}…").contains(c);
}

bool isClauseEnd(QChar c)
{
    return QStringLiteral(".,;:!?").contains(c);
}

bool endsClause(const QString& text)
{
    const QString kept = text.trimmed();
    return kept.isEmpty() || isClauseEnd(kept.back());
}

// Continues after a removed phrase at `at`; returns where the text goes on.
qsizetype joinAfterRemoval(QString& out, QStringView text, qsizetype at)
{
    qsizetype next = at;
    while (next < text.size() && text[next].isSpace())
        ++next;
    if (next < text.size() && isClauseEnd(text[next]) && endsClause(out)) {
        ++next;
        while (next < text.size() && text[next].isSpace())
            ++next;
    }
    while (!out.isEmpty() && out.back().isSpace())
        out.chop(1);
    if (!out.isEmpty() && next < text.size() && !isClosingPunctuation(text[next]))
        out += QLatin1Char(' ');
    return next;
}

} // namespace

QString applyReplacements(const QString& text, const QList<ReplacementRule>& rules)
{
    QList<ReplacementRule> usable;
    for (const ReplacementRule& rule : rules)
        if (const QString phrase = rule.recognised.simplified(); !phrase.isEmpty())
            usable.append({phrase, rule.written});
    if (usable.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype at = 0; at < text.size();) {
        const ReplacementRule* chosen = nullptr;
        for (const ReplacementRule& rule : usable)
            if ((!chosen || rule.recognised.size() > chosen->recognised.size()) && matchesAt(text, at, rule.recognised))
                chosen = &rule;
        if (!chosen) {
            out += text[at++];
            continue;
        }
        at += chosen->recognised.size();
        if (chosen->written.isEmpty())
            at = joinAfterRemoval(out, text, at);
        else
            out += chosen->written;
    }
    return out;
}

namespace {

std::optional<QList<ReplacementRule>> readRules(const QJsonArray& stored)
{
    QList<ReplacementRule> rules;
    for (const QJsonValue& item : stored) {
        const QJsonValue recognised = item.toObject().value(QStringLiteral("recognised"));
        const QJsonValue written = item.toObject().value(QStringLiteral("written"));
        if (!recognised.isString() || !written.isString() || recognised.toString().simplified().isEmpty())
            return std::nullopt;
        rules.append({recognised.toString(), written.toString()});
    }
    return rules;
}

} // namespace

TextReplacements::TextReplacements(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    const QString key = QString::fromLatin1(rulesKey);
    if (!m_defaults.contains(key))
        return;
    const std::optional<QJsonArray> stored = m_defaults.arrayValue(key);
    const std::optional<QList<ReplacementRule>> rules = stored ? readRules(*stored) : std::nullopt;
    m_isDamaged = !rules;
    m_rules = rules.value_or(QList<ReplacementRule> {});
}

std::optional<TextReplacements::Refusal> TextReplacements::add(const ReplacementRule& rule)
{
    const QString phrase = rule.recognised.simplified();
    if (phrase.isEmpty())
        return Refusal::noRecognisedText;
    for (const ReplacementRule& existing : std::as_const(m_rules))
        if (existing.recognised.simplified().compare(phrase, Qt::CaseInsensitive) == 0)
            return Refusal::duplicate;
    QList<ReplacementRule> rules = m_rules;
    rules.append({phrase, rule.written});
    store(std::move(rules));
    return std::nullopt;
}

void TextReplacements::remove(int index)
{
    if (index < 0 || index >= m_rules.size())
        return;
    QList<ReplacementRule> rules = m_rules;
    rules.removeAt(index);
    store(std::move(rules));
}

void TextReplacements::store(QList<ReplacementRule> rules)
{
    QJsonArray stored;
    for (const ReplacementRule& rule : rules)
        stored.append(QJsonObject {{QStringLiteral("recognised"), rule.recognised},
                                   {QStringLiteral("written"), rule.written}});
    m_defaults.setArray(QString::fromLatin1(rulesKey), stored);
    m_rules = std::move(rules);
    m_isDamaged = false;
    emit rulesChanged();
}

} // namespace quillvane
