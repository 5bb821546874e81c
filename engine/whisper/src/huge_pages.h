#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace qvw {

constexpr size_t kHugePage = size_t(2) << 20;

// `bytes` rounded up to whole huge pages, on a huge-page boundary, with the
// kernel asked to back it with huge pages; null when memory is short.
// Per-token decoding streams the whole decoder through the CPU; with 4 KB
// pages every 4 KB costs a TLB miss, which under virtualisation takes a
// large share of the memory bandwidth.
inline void *allocateHugePages(size_t bytes)
{
    const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *p = std::aligned_alloc(kHugePage, rounded);
    if (p)
        madvise(p, rounded, MADV_HUGEPAGE);
    return p;
}

// One uncleared block on huge pages for data that is written whole before it
// is read: the model's weights go into one such block, so that no matrix is
// rounded up to its own huge page and nothing is written twice at load.
class HugePageBlock {
public:
    HugePageBlock() = default;
    explicit HugePageBlock(size_t bytes)
        : data_(static_cast<uint8_t *>(allocateHugePages(bytes)))
        , size_(data_ ? bytes : 0)
    {
    }

    uint8_t *data() const { return data_.get(); }
    size_t size() const { return size_; }

private:
    struct Free {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> data_;
    size_t size_ = 0;
};

} // namespace qvw
