#include "diagnostics/crash/ExecutableImage.h"

#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>

namespace quillvane::crash {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

std::string hex(const unsigned char* bytes, std::size_t size)
{
    std::string text;
    for (std::size_t index = 0; index < size; ++index) {
        text += kHexDigits[bytes[index] >> 4];
        text += kHexDigits[bytes[index] & 0xF];
    }
    return text;
}

std::string buildIdInNotes(const unsigned char* notes, std::size_t size)
{
    std::size_t offset = 0;
    while (offset + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + offset, sizeof header);
        offset += sizeof header;
        const std::size_t nameSize = (header.n_namesz + 3) & ~std::size_t(3);
        const std::size_t descriptionSize = (header.n_descsz + 3) & ~std::size_t(3);
        if (nameSize > size - offset || descriptionSize > size - offset - nameSize)
            break;
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4
            && std::memcmp(notes + offset, "GNU", 4) == 0)
            return hex(notes + offset + nameSize, header.n_descsz);
        offset += nameSize + descriptionSize;
    }
    return {};
}

// The first object dl_iterate_phdr reports is the executable itself.
int describeExecutable(dl_phdr_info* info, std::size_t, void* data)
{
    auto& image = *static_cast<ExecutableImage*>(data);
    ElfW(Addr) lowest = ~ElfW(Addr)(0);
    ElfW(Addr) highest = 0;
    for (ElfW(Half) index = 0; index < info->dlpi_phnum; ++index) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[index];
        if (segment.p_type == PT_LOAD) {
            lowest = std::min(lowest, segment.p_vaddr);
            highest = std::max(highest, segment.p_vaddr + segment.p_memsz);
        } else if (segment.p_type == PT_NOTE && image.buildId.empty()) {
            image.buildId = buildIdInNotes(reinterpret_cast<const unsigned char*>(info->dlpi_addr + segment.p_vaddr),
                                           segment.p_filesz);
        }
    }
    if (highest > lowest) {
        image.start = info->dlpi_addr + lowest;
        image.size = highest - lowest;
    }
    return 1;
}

} // namespace

ExecutableImage ExecutableImage::current()
{
    ExecutableImage image;
    dl_iterate_phdr(&describeExecutable, &image);
    return image;
}

} // namespace quillvane::crash
