#pragma once
// What every "GPIB-32" stand-in module shares: the status bits its calls
// answer with, the status words the driver exports, handing the reply
// waiting for a read to the caller, and handing a test what was written.
// Included by exactly one source file of each stand-in module (it defines
// the exported status words).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
__attribute__((visibility("default"))) int user_ibsta = 0;
__attribute__((visibility("default"))) int user_iberr = 0;
__attribute__((visibility("default"))) long user_ibcntl = 0;
}

namespace gpib_stand_in {

constexpr int kErr = 0x8000, kEnd = 0x2000, kCmpl = 0x100;

// Copies as much of the pending reply as the read asked for and drops the
// whole reply: the device sends one reply a command.
inline int ReadPending(std::vector<uint8_t>& pending, void* buffer, long count) {
    const long n = std::min<long>(count, static_cast<long>(pending.size()));
    std::memcpy(buffer, pending.data(), static_cast<size_t>(n));
    pending.clear();
    user_ibcntl = n;
    return user_ibsta = kCmpl | kEnd;
}

// Copies as much of what the device was sent as `buffer` holds (none without
// one) and answers how many commands of `commandSize` bytes that was.
inline int32_t CopyWritten(const std::vector<uint8_t>& written, int32_t commandSize,
                           uint8_t* buffer, int32_t capacity) {
    const auto n = static_cast<int32_t>(written.size());
    if (buffer && capacity > 0)
        std::memcpy(buffer, written.data(), static_cast<size_t>(std::min(n, capacity)));
    return n / commandSize;
}

}  // namespace gpib_stand_in
