/*
 * Hands jobs from posting threads to a pumping thread through a queue guarded by one mutex.
 * Posting appends and signals under that scheme, while pumping takes the whole queue at once and
 * runs it with the mutex released, so a running job can post again without deadlocking.
 */
#include "platform/com/thread_dispatcher.h"

#include "platform/com/process_services.h"

namespace kestrola::com {

std::shared_ptr<ThreadDispatcher> ThreadDispatcher::current() {
    return processServices().currentDispatcher().shared_from_this();
}

bool ThreadDispatcher::post(Job job) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        jobs_.push_back(std::move(job));
        // Copied under the lock and called after it, so the handler may use the dispatcher and a
        // concurrent replacement cannot destroy it mid-call.
        wake = wakeHandler_;
    }
    wake_.notify_one();
    if (wake) wake();
    return true;
}

void ThreadDispatcher::setWakeHandler(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wakeHandler_ = std::move(wake);
}

size_t ThreadDispatcher::pump() {
    std::deque<Job> batch;
    {
        std::lock_guard lock(mutex_);
        // Jobs posted by this batch land in the emptied queue and wait for the next pump, so a job
        // that reposts itself cannot keep the loop running.
        batch.swap(jobs_);
    }
    size_t ran = 0;
    for (auto& job : batch) {
        // A job that throws must not take the remaining events with it.
        try {
            job();
        } catch (...) {
        }
        ++ran;
    }
    return ran;
}

size_t ThreadDispatcher::waitAndPump(std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(mutex_);
        // The inner scope must end before pump(), which locks the same non-recursive mutex.
        wake_.wait_for(lock, timeout, [this] { return !jobs_.empty() || closed_; });
    }
    return pump();
}

size_t ThreadDispatcher::pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void ThreadDispatcher::close() {
    // Outlives the lock, so destructors of captured objects run with the mutex free.
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
}

}  // namespace kestrola::com
