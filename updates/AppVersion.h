#pragma once

#include <QList>
#include <QString>

#include <compare>
#include <optional>

namespace quillvane {

// A version of dotted decimal numbers compared number by number (1.10 is after 1.9;
// 1.2 equals 1.2.0).
class AppVersion {
public:
    // Digits and single full stops only, at most 8 numbers of at most 9 digits each.
    static std::optional<AppVersion> parse(const QString& text);

    std::strong_ordering operator<=>(const AppVersion& other) const;
    bool operator==(const AppVersion& other) const { return (*this <=> other) == 0; }

private:
    QList<quint32> m_numbers;
};

} // namespace quillvane
