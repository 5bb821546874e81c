#include <gtest/gtest.h>

#include <vector>

#include "thread_pool.h"

namespace {

// Many short jobs back to back, as per-token decoding issues them: every part
// runs exactly once per job, and its writes are visible when run() returns.
TEST(ThreadPool, EveryPartRunsOncePerJobAndIsDoneOnReturn)
{
    for (int threads : {1, 2, 3}) {
        qvw::ThreadPool pool(threads);
        ASSERT_EQ(pool.size(), threads);
        std::vector<int> counts(size_t(threads), 0);
        for (int job = 1; job <= 20000; ++job) {
            pool.run([&](int part) { ++counts[size_t(part)]; });
            for (int part = 0; part < threads; ++part)
                ASSERT_EQ(counts[size_t(part)], job) << threads << " threads, part " << part;
        }
    }
}

TEST(ThreadPool, RangesCoverEverythingOnce)
{
    for (int n : {0, 1, 7, 1500})
        for (int parts : {1, 2, 3, 8}) {
            int covered = 0, previousEnd = 0;
            for (int p = 0; p < parts; ++p) {
                const auto [begin, end] = qvw::partRange(n, parts, p);
                EXPECT_EQ(begin, previousEnd);
                covered += end - begin;
                previousEnd = end;
            }
            EXPECT_EQ(covered, n);
        }
}

} // namespace
