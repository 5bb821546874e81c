#pragma once

#include <cstdint>

namespace quillvane::bench {

// Number of global operator new calls made by this process so far. The benchmark
// executable replaces the global allocation functions to count them.
[[nodiscard]] std::int64_t allocationCount();

} // namespace quillvane::bench
