#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace quillvane {

// A UUID written the one plain way, 8-4-4-4-12 hexadecimal digits of either case; braces,
// other spellings and the nil UUID do not count.
inline std::optional<QUuid> parseCanonicalUuid(const QString& text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull())
        return std::nullopt;
    return uuid;
}

} // namespace quillvane
