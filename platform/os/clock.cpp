#include "platform/os/clock.h"

#include <atomic>
#include <chrono>

namespace kestrola::os {

namespace {

std::atomic<uint32_t> tickOffset{0};

uint32_t rawTick() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(ms);
}

}  // namespace

uint32_t tickCount() {
    return rawTick() + tickOffset.load(std::memory_order_relaxed);
}

void setTickCountForTests(uint32_t value) {
    tickOffset.store(value - rawTick());
}

void resetTickCountForTests() {
    tickOffset.store(0);
}

}  // namespace kestrola::os
