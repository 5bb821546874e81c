// Feeds arbitrary bytes to the model loader through an in-memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "whisper.h"

namespace {

// The loader reads a path; a memory-backed descriptor gives it one without
// touching the disk.
int memoryFile()
{
    static const int fd = memfd_create("whisper-fuzz-model", 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int fd = memoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    whisper_free(whisper_init_from_file_with_params(path.c_str(), whisper_context_default_params()));
    return 0;
}
