/*
 * Builds events from a flag, a mutex and a condition variable. set() changes the flag under the
 * mutex and then notifies; wait() sleeps in waitFor until the flag is true or time runs out.
 * SingleInstanceLock checks a name and turns it into a lock file path.
 */
#include "platform/os/sync.h"

#include <chrono>

#include "platform/os/folders.h"
#include "platform/os/win_constants.h"

namespace kestrola::os {

namespace {

template <typename Predicate>
bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t timeoutMs,
             Predicate ready) {
    // INFINITE is 0xFFFFFFFF, so without this branch it would be a finite wait of about 49.7 days.
    if (timeoutMs == INFINITE) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace

void ManualResetEvent::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

void ManualResetEvent::reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool ManualResetEvent::wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    return waitFor(changed_, lock, timeoutMs, [this] { return set_; });
}

void AutoResetEvent::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_one();
}

void AutoResetEvent::reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool AutoResetEvent::wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!waitFor(changed_, lock, timeoutMs, [this] { return set_; })) return false;
    // Cleared under the same mutex that saw it set, so two waiters cannot both take one signal.
    set_ = false;
    return true;
}

bool SingleInstanceLock::acquire(std::string_view name) {
    return acquireIn(runtimeFolder(), name);
}

bool SingleInstanceLock::acquireIn(const std::filesystem::path& folder, std::string_view name) {
    // A slash would let the path leave the folder.
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
        return false;
    }
    return lock_.tryLock(folder / (std::string(name) + ".lock"));
}

}  // namespace kestrola::os
