#include "platform/os/clock.h"

#include <atomic>
#include <chrono>

namespace kestrola::os {

namespace {

std::atomic<uint32_t> tickOffset{0};
std::atomic<bool> tickHeld{false};
std::atomic<uint32_t> heldTick{0};

uint32_t rawTick() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(ms);
}

}  // namespace

uint32_t tickCount() {
    if (tickHeld.load(std::memory_order_relaxed)) return heldTick.load(std::memory_order_relaxed);
    return rawTick() + tickOffset.load(std::memory_order_relaxed);
}

void setTickCountForTests(uint32_t value) {
    tickHeld.store(false);
    tickOffset.store(value - rawTick());
}

void holdTickCountForTests(uint32_t value) {
    heldTick.store(value);
    tickHeld.store(true);
}

void resetTickCountForTests() {
    tickHeld.store(false);
    tickOffset.store(0);
}

}  // namespace kestrola::os
