#include "diagnostics/crash/ExecutableSymbols.h"

#include <QFile>

#include <elf.h>

#include <algorithm>
#include <cstring>

namespace quillvane::crash {

namespace {

// A read-only view of the mapped file that refuses to read past its end.
class FileView {
public:
    FileView(const uchar* data, qint64 size) : m_data(data), m_size(quint64(size)) {}

    template <typename T>
    std::optional<T> read(quint64 offset) const
    {
        if (offset > m_size || sizeof(T) > m_size - offset)
            return std::nullopt;
        T value;
        std::memcpy(&value, m_data + offset, sizeof value);
        return value;
    }

    bool holds(quint64 offset, quint64 size) const { return offset <= m_size && size <= m_size - offset; }
    const char* at(quint64 offset) const { return reinterpret_cast<const char*>(m_data + offset); }

private:
    const uchar* m_data;
    quint64 m_size;
};

bool isNativeElf64(const Elf64_Ehdr& header)
{
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64
        && header.e_ident[EI_DATA] == (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB)
        && header.e_shentsize == sizeof(Elf64_Shdr) && header.e_phentsize == sizeof(Elf64_Phdr);
}

std::optional<quint64> lowestLoadAddress(const FileView& file, const Elf64_Ehdr& header)
{
    std::optional<quint64> lowest;
    for (quint64 index = 0; index < header.e_phnum; ++index) {
        const auto segment = file.read<Elf64_Phdr>(header.e_phoff + index * sizeof(Elf64_Phdr));
        if (!segment)
            return std::nullopt;
        if (segment->p_type == PT_LOAD)
            lowest = std::min<quint64>(lowest.value_or(segment->p_vaddr), segment->p_vaddr);
    }
    return lowest;
}

} // namespace

ExecutableSymbols ExecutableSymbols::load(const QString& path)
{
    ExecutableSymbols symbols;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return symbols;
    const uchar* data = file.map(0, file.size());
    if (!data)
        return symbols;
    const FileView view(data, file.size());
    const auto header = view.read<Elf64_Ehdr>(0);
    if (!header || !isNativeElf64(*header))
        return symbols;
    const auto imageStart = lowestLoadAddress(view, *header);
    if (!imageStart)
        return symbols;

    for (quint64 index = 0; index < header->e_shnum; ++index) {
        const auto table = view.read<Elf64_Shdr>(header->e_shoff + index * sizeof(Elf64_Shdr));
        if (!table || table->sh_type != SHT_SYMTAB || table->sh_entsize != sizeof(Elf64_Sym)
            || !view.holds(table->sh_offset, table->sh_size))
            continue;
        const auto strings = view.read<Elf64_Shdr>(header->e_shoff + quint64(table->sh_link) * sizeof(Elf64_Shdr));
        if (!strings || table->sh_link >= header->e_shnum || !view.holds(strings->sh_offset, strings->sh_size))
            continue;
        for (quint64 offset = 0; offset + sizeof(Elf64_Sym) <= table->sh_size; offset += sizeof(Elf64_Sym)) {
            const auto symbol = view.read<Elf64_Sym>(table->sh_offset + offset);
            if (!symbol || ELF64_ST_TYPE(symbol->st_info) != STT_FUNC || symbol->st_shndx == SHN_UNDEF
                || symbol->st_size == 0 || symbol->st_name >= strings->sh_size)
                continue;
            const char* name = view.at(strings->sh_offset + symbol->st_name);
            const std::size_t length = strnlen(name, strings->sh_size - symbol->st_name);
            symbols.m_functions.push_back({symbol->st_value, symbol->st_size, QByteArray(name, qsizetype(length))});
        }
    }
    std::sort(symbols.m_functions.begin(), symbols.m_functions.end(),
              [](const Function& left, const Function& right) { return left.start < right.start; });
    symbols.m_imageStart = *imageStart;
    return symbols;
}

std::optional<QByteArray> ExecutableSymbols::functionAt(quint64 imageOffset) const
{
    const quint64 address = m_imageStart + imageOffset;
    auto after = std::upper_bound(m_functions.begin(), m_functions.end(), address,
                                  [](quint64 value, const Function& function) { return value < function.start; });
    if (after == m_functions.begin())
        return std::nullopt;
    const Function& candidate = *std::prev(after);
    if (address - candidate.start >= candidate.size)
        return std::nullopt;
    return candidate.name;
}

} // namespace quillvane::crash
