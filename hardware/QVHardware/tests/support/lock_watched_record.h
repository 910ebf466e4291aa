#pragma once
// A board record that, when it is deleted, asks from another thread whether
// a lock (the controller's diagnostics lock) is free: a test of controllers
// that must change their board list only while they hold it.

#include <atomic>
#include <future>
#include <memory>
#include <mutex>

#include "hardware/QVHardware/controller_base.h"

namespace qvhardware_testing {

class LockWatchedRecord final : public CQVBoardDiagnostic {
public:
    LockWatchedRecord(std::mutex* lock, std::atomic<int>* deletes, std::atomic<int>* unlocked)
        : lock_(lock), deletes_(deletes), unlocked_(unlocked) {}
    ~LockWatchedRecord() override {
        const bool free = std::async(std::launch::async, [lock = lock_] {
                              if (!lock->try_lock()) return false;
                              lock->unlock();
                              return true;
                          }).get();
        ++*deletes_;
        if (free) ++*unlocked_;
    }

private:
    std::mutex* lock_;
    std::atomic<int>* deletes_;
    std::atomic<int>* unlocked_;
};

// A watched copy of `record` (its token, description and tests), to stand
// in its place in a controller's board list.
inline std::unique_ptr<LockWatchedRecord> WatchedCopy(CQVBoardDiagnostic& record, std::mutex* lock,
                                                      std::atomic<int>* deletes, std::atomic<int>* unlocked) {
    auto watched = std::make_unique<LockWatchedRecord>(lock, deletes, unlocked);
    watched->SetBoardToken(record.GetBoardToken());
    watched->SetBoardDescription(record.GetBoardDescription());
    for (auto* test = record.GetFirstTest(); test; test = record.GetNextTest())
        watched->AddTest(test->GetToken(), test->GetDescription());
    return watched;
}

}  // namespace qvhardware_testing
