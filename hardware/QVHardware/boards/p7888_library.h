#pragma once
// The calls and records of the P7888 multiscaler card library
// "P8881ELB.DLL" as the controller uses them; sizes and the offsets of the
// fields used are checked at compile time.

#include <cstddef>
#include <cstdint>

namespace qvp7888 {

struct BoardRecord {
    double rate = 500000000.0;
    int32_t serial = 0;
    int32_t f12 = 0;
    int32_t f16 = 3, f20 = 16384, f24 = 2, f28 = 0, f32 = 0, f36 = 0;
};
struct SettingsRecord {
    int32_t range = 4096;
    int32_t exponent = 0;
    int32_t f8 = 0;
    int32_t rangeCopy = 4096;
    int32_t f16 = 128, f20 = 0, f24 = 0, f28 = 1, f32 = 0, f36 = 0, f40 = 0, f44 = 0, f48 = 0,
            f52 = 0;
};
struct PresetRecord {
    int32_t flags = 4;
    int32_t f4 = 0;
    int32_t sweeps = 0;
    int32_t f12 = 0, f16 = 0, f20 = 0;
    double runTime = 0.0;
};
struct ThresholdRecord {
    int16_t codes[4] = {1720, 1720, 1720, 1720};
};
struct ExtraRecord {
    int32_t a = 0, b = 0;
};
struct StatusRecord {
    int32_t started = 0;
    int32_t f4 = 0;
    double runTime = 0.0;
    double f16 = 0.0, f24 = 0.0, f32 = 0.0, f40 = 0.0;
    double sweeps = 0.0;
    double rest[5] = {};
};

static_assert(offsetof(BoardRecord, serial) == 8 && offsetof(BoardRecord, f16) == 16);
static_assert(sizeof(SettingsRecord) == 56 && offsetof(SettingsRecord, f28) == 28);
static_assert(sizeof(PresetRecord) == 32 && offsetof(PresetRecord, sweeps) == 8 &&
              offsetof(PresetRecord, runTime) == 24);
static_assert(sizeof(ThresholdRecord) == 8 && sizeof(ExtraRecord) == 8);
static_assert(sizeof(StatusRecord) == 96 && offsetof(StatusRecord, runTime) == 8 &&
              offsetof(StatusRecord, sweeps) == 48);

extern "C" {
using SetFn = int32_t (*)(int32_t, BoardRecord*, SettingsRecord*, PresetRecord*, ThresholdRecord*,
                          ExtraRecord*);
using SetDataFn = int32_t (*)(int32_t, int32_t, int32_t**);
using StatusFn = int32_t (*)(int32_t, StatusRecord*);
using StartFn = int32_t (*)(int32_t, int32_t);
using CardFn = int32_t (*)(int32_t);
using LeaveFn = int32_t (*)();
}

// The bin-width exponent of a dwell time: the power of two of nanoseconds.
int32_t BinWidthExponent(double dwellSeconds);

}  // namespace qvp7888
