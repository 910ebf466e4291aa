#pragma once
// The event queue of one thread. Events that a component raises on a worker
// thread are posted to the queue of the thread that connected to it and run
// there, in posting order, only when that thread pumps its queue (a GUI thread
// installs a wake handler so its event loop pumps when something arrives).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrola::com {

class ThreadDispatcher : public std::enable_shared_from_this<ThreadDispatcher> {
public:
    using Job = std::function<void()>;

    ThreadDispatcher() : owner_(std::this_thread::get_id()) {}

    // The calling thread's queue, created on first use (shared by every binary
    // of the process).
    static std::shared_ptr<ThreadDispatcher> current();

    // From any thread. Returns false once the queue is closed (its thread has
    // ended); the job is dropped then.
    bool post(Job job);

    // Owner thread only: runs the jobs queued so far (not those they post) and
    // returns how many ran.
    size_t pump();
    // Waits up to `timeout` for a job, then pumps. Returns how many ran.
    size_t waitAndPump(std::chrono::milliseconds timeout);

    size_t pending() const;
    bool isOwnerThread() const { return std::this_thread::get_id() == owner_; }
    // Drops queued jobs and refuses new ones.
    void close();

    // Called on the posting thread after each post, so an event loop that
    // waits for its own events (the GUI's) can wake up and pump. Must not
    // block; null removes it.
    void setWakeHandler(std::function<void()> wake);

private:
    const std::thread::id owner_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool closed_ = false;
    std::function<void()> wakeHandler_;
};

}  // namespace kestrola::com
