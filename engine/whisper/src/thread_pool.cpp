#include "thread_pool.h"

namespace qvw {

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
    {
        std::lock_guard lock(mutex_);
        job_ = &part;
        pending_ = int(workers_.size());
        ++generation_;
    }
    wake_.notify_all();
    part(0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
}

void ThreadPool::work(int index)
{
    unsigned seen = 0;
    for (;;) {
        const std::function<void(int)> *job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_)
                return;
            seen = generation_;
            job = job_;
        }
        (*job)(index);
        std::lock_guard lock(mutex_);
        if (--pending_ == 0)
            done_.notify_one();
    }
}

} // namespace qvw
