#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace quillvane::crash {

// The function symbols of an ELF executable's symbol table, to name the frames of a
// crash of that very build. Names stay mangled.
class ExecutableSymbols {
public:
    // Empty when the file cannot be read, is not a 64-bit ELF file of this machine's
    // byte order, or has no symbol table.
    static ExecutableSymbols load(const QString& path);

    bool isEmpty() const { return m_functions.empty(); }
    // The function holding the address, given as an offset from the start of the image.
    std::optional<QByteArray> functionAt(quint64 imageOffset) const;

private:
    struct Function {
        quint64 start;
        quint64 size;
        QByteArray name;
    };

    std::vector<Function> m_functions;
    quint64 m_imageStart = 0;
};

} // namespace quillvane::crash
