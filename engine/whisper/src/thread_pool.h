#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qvw {

// A fixed set of worker threads for the per-token products, which are too
// short to pay for starting threads each time, or even for a sleep and wake-up
// per product: between jobs the workers spin for a few tens of microseconds
// before they block. The calling thread takes part, so a pool of one thread
// runs everything inline.
class ThreadPool {
public:
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    int size() const { return int(workers_.size()) + 1; }

    // Calls part(i) for i in [0, size()) concurrently and returns when all are done.
    void run(const std::function<void(int)> &part);

private:
    void work(int index);
    bool awaitJob(unsigned seen);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)> *job_ = nullptr;
    std::atomic<unsigned> generation_{0};
    std::atomic<int> pending_{0};
    std::atomic<bool> stopping_{false};
};

// Splits [0, n) into `parts` contiguous ranges; returns range `part`.
inline std::pair<int, int> partRange(int n, int parts, int part)
{
    const int begin = int(int64_t(n) * part / parts);
    const int end = int(int64_t(n) * (part + 1) / parts);
    return {begin, end};
}

} // namespace qvw
