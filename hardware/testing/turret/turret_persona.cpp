/*
 * Splits incoming bytes into lines and answers or hangs up on each, keeping a partial line between
 * calls because a line may arrive in pieces. A test follows the full record by polling it through
 * waitForReceived.
 */
#include "hardware/testing/turret/turret_persona.h"


#include <chrono>
#include <thread>

namespace kestrola::hw::testing {

std::string TurretPersona::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool TurretPersona::waitForReceived(const std::string& tail, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The record is checked before the clock, so even a timeout of 0 gets one look.
    do {
        const std::string all = received();
        // The size check comes first because the subtraction would wrap on a shorter record.
        if (all.size() >= tail.size() && all.compare(all.size() - tail.size(), tail.size(), tail) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

void TurretPersona::hangUpAfter(const std::string& line) {
    std::lock_guard lock(mutex_);
    hangUp_ = line;
}

void TurretPersona::silent(bool on) {
    std::lock_guard lock(mutex_);
    silent_ = on;
}

void TurretPersona::received(const char* bytes, size_t n) {
    noteFraming();
    for (size_t i = 0; i < n; ++i) {
        received_.push_back(bytes[i]);
        line_.push_back(bytes[i]);
        if (line_.size() < 2 || line_.compare(line_.size() - 2, 2, "\r\n") != 0) continue;
        const std::string done = line_.substr(0, line_.size() - 2);
        line_.clear();
        if (!hangUp_.empty() && done == hangUp_) {
            hangUp();
            // Bytes after this line in the same chunk are neither recorded nor answered.
            return;
        }
        if (!silent_) reply("OK\r\n");
    }
}

}  // namespace kestrola::hw::testing
