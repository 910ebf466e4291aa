#pragma once
// Locks and events in Win32's terms: a recursive lock where a caller uses a
// critical section, auto- and manual-reset events with timed waits, and the
// program's single-instance lock.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>

#include "platform/os/file_lock.h"

namespace kestrola::os {

// Satisfies Lockable, so std::lock_guard / std::unique_lock work with it.
class RecursiveLock {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }
    bool try_lock() { return tryLock(); }

private:
    std::recursive_mutex mutex_;
};

using RecursiveLockGuard = std::lock_guard<RecursiveLock>;

// Timeouts in milliseconds; INFINITE (0xFFFFFFFF) waits for ever.
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : set_(initiallySet) {}
    void set();
    void reset();
    bool isSet() const;
    // True when the event was (or became) set within the time.
    bool wait(uint32_t timeoutMs);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;
};

// A successful wait consumes the signal: one set releases one waiter.
class AutoResetEvent {
public:
    explicit AutoResetEvent(bool initiallySet = false) : set_(initiallySet) {}
    void set();
    void reset();
    bool wait(uint32_t timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_;
};

// Held by the first instance of the program for as long as it runs: a flock'd
// file "<name>.lock" in the runtime folder. The operating system drops the lock
// when the process ends, however it ends.
class SingleInstanceLock {
public:
    // False when another process holds the lock.
    bool acquire(std::string_view name);
    // In a given folder (tests).
    bool acquireIn(const std::filesystem::path& folder, std::string_view name);
    void release() { lock_.release(); }
    bool held() const { return lock_.held(); }

private:
    FileLock lock_;
};

}  // namespace kestrola::os
