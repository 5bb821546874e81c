#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillvane::crash {

// The running executable as loaded: where its image lies in memory and the GNU build id
// that names exactly this build. Libraries are not part of it.
struct ExecutableImage {
    std::uintptr_t start = 0;
    std::uintptr_t size = 0;
    // Lower-case hexadecimal; empty when the executable carries no build id.
    std::string buildId;

    bool contains(std::uintptr_t address) const { return address >= start && address - start < size; }

    static ExecutableImage current();
};

} // namespace quillvane::crash
