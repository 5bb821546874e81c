#include "updates/AppVersion.h"

#include <QStringList>

namespace quillvane {

std::optional<AppVersion> AppVersion::parse(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() > 8)
        return std::nullopt;
    AppVersion version;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        for (const QChar digit : part) {
            if (digit < QLatin1Char('0') || digit > QLatin1Char('9'))
                return std::nullopt;
        }
        version.m_numbers.append(part.toUInt());
    }
    return version;
}

std::strong_ordering AppVersion::operator<=>(const AppVersion& other) const
{
    const qsizetype count = std::max(m_numbers.size(), other.m_numbers.size());
    for (qsizetype i = 0; i < count; ++i) {
        const quint32 mine = m_numbers.value(i, 0);
        const quint32 theirs = other.m_numbers.value(i, 0);
        if (mine != theirs)
            return mine <=> theirs;
    }
    return std::strong_ordering::equal;
}

} // namespace quillvane
