#pragma once

#include <QString>

#include <ostream>

// Failed expectations on texts show the text, not its bytes. GoogleTest finds the
// printer beside QString, in Qt's namespace.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
