#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace qvw {

// Allocates large blocks on 2 MB boundaries and asks the kernel for huge
// pages there. Per-token decoding streams the whole decoder through the CPU;
// with 4 KB pages every 4 KB costs a TLB miss, which under virtualisation
// takes a large share of the memory bandwidth.
template <typename T>
struct HugePageAllocator {
    using value_type = T;
    static constexpr size_t kHugePage = size_t(2) << 20;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U> &) {}

    T *allocate(size_t n)
    {
        const size_t bytes = n * sizeof(T);
        if (bytes < kHugePage) {
            if (void *p = std::malloc(bytes))
                return static_cast<T *>(p);
            throw std::bad_alloc();
        }
        const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void *p = std::aligned_alloc(kHugePage, rounded);
        if (!p)
            throw std::bad_alloc();
        madvise(p, rounded, MADV_HUGEPAGE);
        return static_cast<T *>(p);
    }

    void deallocate(T *p, size_t) { std::free(p); }

    template <typename U>
    bool operator==(const HugePageAllocator<U> &) const { return true; }
};

template <typename T>
using BigVector = std::vector<T, HugePageAllocator<T>>;

} // namespace qvw
