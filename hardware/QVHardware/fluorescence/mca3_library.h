/*
 * Describes the card library to its caller: function-pointer types for the entry points, the
 * records those calls take by address, and the conversions from volts to DAC codes. A Library is
 * filled by name after loading; set and get then exchange the board, settings, preset, threshold
 * and analog records, and status fills its own record. The default member values form the start-up
 * state, part of which the controller recomputes before the first set call.
 */
#pragma once
// The calls and records of the MCA-3 card library "MCA3LIB.DLL" as the
// controller uses them. Records are passed by address; their sizes and the
// offsets of the fields used are fixed here and checked at compile time
// (32-bit little-endian integers, 64-bit IEEE doubles).

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qvmca3 {

struct BoardRecord {
    int32_t a = 5, b = 25, c = 100;
    int32_t serial = 0;
    int32_t reserved = 0;
    int32_t cardType = 0;
};
// Names such as f16 give the field's byte offset, so fields keep their place even where nothing
// reads them. The controller changes range and rangeCopy together.
struct SettingsRecord {
    int32_t range = 8192;
    int32_t inputMode = 4;
    int32_t one = 1;
    int32_t rangeCopy = 8192;
    int32_t f16 = 0, f20 = 0, f24 = 0, f28 = 0, f32 = 0;
    int32_t dwell = 7;
    int32_t f40 = 0;
    int32_t f44 = 153;
    int32_t active = 1;
};
// Six 32-bit fields come first, so runTime falls on offset 24, a multiple of 8, without padding.
struct PresetRecord {
    int32_t flags = 0;
    int32_t f4 = 0;
    int32_t one = 1;
    int32_t range = 8192;
    int32_t f16 = 0, f20 = 0;
    double runTime = 0.0;
    double f32 = 0.0;
    double sweeps = 0.0;
    double f48 = 0.0;
};
// The defaults agree with the conversions below: 0.5 V gives 2457 and 0 V on the bipolar scale
// gives 2048.
struct ThresholdRecord {
    int32_t start = 0, stop = 0, startCopy = 0;
    int32_t halfVolt = 2457;
    int32_t f16 = 0;
    int32_t zeroBipolar = 2048;
    int32_t f24 = 0;
    int32_t zeroUnipolar = 0;
    int32_t f32 = 0, f36 = 0, f40 = 0, f44 = 0, f48 = 0;
    int32_t inputFlags = 15;
};
struct AnalogRecord {
    int32_t tenVolt = 4095, lowLevel = 32, lowThreshold = 98;
    int32_t f12 = 0, f16 = 0, f20 = 1, f24 = 0, f28 = 1024;
};
struct StatusRecord {
    int32_t started = 0;
    int32_t f4 = 0;
    double runTime = 0.0;
    double f16 = 0.0, f24 = 0.0, f32 = 0.0, f40 = 0.0;
    double liveTime = 0.0;
    double f56 = 0.0;
};

// The library reads these records as raw memory, so a field added, removed or resized has to stop
// the build rather than shift the ones after it.
static_assert(sizeof(BoardRecord) == 24 && offsetof(BoardRecord, cardType) == 20);
static_assert(sizeof(SettingsRecord) == 52 && offsetof(SettingsRecord, dwell) == 36 &&
              offsetof(SettingsRecord, active) == 48);
static_assert(sizeof(PresetRecord) == 56 && offsetof(PresetRecord, runTime) == 24 &&
              offsetof(PresetRecord, sweeps) == 40);
static_assert(sizeof(ThresholdRecord) == 56 && offsetof(ThresholdRecord, inputFlags) == 52);
static_assert(sizeof(AnalogRecord) == 32);
static_assert(offsetof(StatusRecord, runTime) == 8 && offsetof(StatusRecord, liveTime) == 48);

// The library's entry points, by name.
extern "C" {
using SetFn = int32_t (*)(int32_t, BoardRecord*, SettingsRecord*, PresetRecord*, ThresholdRecord*,
                          AnalogRecord*);
using SetDataFn = int32_t (*)(int32_t, int32_t, SettingsRecord*, int32_t**, int32_t*);
using StatusFn = int32_t (*)(int32_t, StatusRecord*);
using StartFn = int32_t (*)(int32_t, int32_t);
using CardFn = int32_t (*)(int32_t);
using NewtimeFn = int32_t (*)(int32_t, int32_t, int32_t);
using LeaveFn = int32_t (*)();
}

// A null pointer means that the entry is not loaded; assigning an empty Library resets them all.
struct Library {
    SetFn set = nullptr, get = nullptr;
    SetDataFn setData = nullptr;
    StatusFn status = nullptr;
    StartFn start = nullptr;
    CardFn halt = nullptr, erase = nullptr, write = nullptr, sweep = nullptr, advance = nullptr,
           makePulse = nullptr;
    NewtimeFn newtime = nullptr;
    LeaveFn leave = nullptr;
};

// 12-bit DAC codes.
inline int32_t ThresholdCode(double volts) {
    // Maps -2.5 V to 0 and cuts off the fraction. There is no limit here, so volts have to stay
    // below +2.5, which would give 4096, one more than 12 bits hold.
    return static_cast<int32_t>((volts + 2.5) / 5.0 * 4096.0);
}
inline int32_t BipolarCode(double volts) {
    return static_cast<int32_t>((volts + 10.0) / 20.0 * 4096.0);
}
inline int32_t UnipolarCode(double volts, double fullScale) {
    // Full scale gives 4096 and is limited to 4095. Volts should not be negative, as only the
    // upper end is limited; 0.08 V of 10 V gives 32.
    const auto code = static_cast<int32_t>(volts / fullScale * 4096.0);
    return code > 4095 ? 4095 : code;
}

}  // namespace qvmca3
