#include "thread_pool.h"

#include "simd.h"

namespace qvw {
namespace {

constexpr int kSpins = 2000; // pause instructions, some tens of microseconds

// Tells the core that this thread only waits, which frees resources for its
// sibling hyper-thread and saves power.
inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

template <typename Done>
bool spinUntil(Done done)
{
    for (int i = 0; i < kSpins; ++i) {
        if (done())
            return true;
        relax();
    }
    return done();
}

} // namespace

ThreadPool::ThreadPool(int threads)
{
    for (int i = 1; i < threads; ++i)
        workers_.emplace_back([this, i] { work(i); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread &t : workers_)
        t.join();
}

void ThreadPool::run(const std::function<void(int)> &part)
{
    if (workers_.empty()) {
        part(0);
        return;
    }
    job_ = &part;
    pending_.store(int(workers_.size()), std::memory_order_relaxed);
    {
        // Publishing under the lock means a worker about to sleep either sees
        // the new generation or is already waiting for the notification.
        std::lock_guard lock(mutex_);
        generation_.fetch_add(1, std::memory_order_release);
    }
    wake_.notify_all();
    part(0);
    if (!spinUntil([this] { return pending_.load(std::memory_order_acquire) == 0; })) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0; });
    }
}

bool ThreadPool::awaitJob(unsigned seen)
{
    const auto ready = [&] { return stopping_ || generation_.load(std::memory_order_acquire) != seen; };
    if (!spinUntil(ready)) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, ready);
    }
    return !stopping_;
}

void ThreadPool::work(int index)
{
    unsigned seen = 0;
    while (awaitJob(seen)) {
        seen = generation_.load(std::memory_order_acquire);
        (*job_)(index);
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard lock(mutex_);
            done_.notify_one();
        }
    }
}

} // namespace qvw
