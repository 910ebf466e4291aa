#pragma once
// What both lock-in modules (SR-810/SR-830 and SR-510/SR-530) share: the
// connection on first use with its switch to emulation, the emulated
// reading, and the load and save of the amplifier's settings through a
// table of the module's own commands. Settings live under
// "Hardware"/"Devices"/<module key>, one node per command mnemonic.

#include <cstdint>
#include <string>
#include <vector>

#include "modules/acquisition/shared/gpib_link.h"
#include "sdk/vq_status.h"

struct VQLockInSetting;

// One lock-in module's texts and table.
struct VQLockInKind {
    int32_t moduleKey = 0;
    const char* secondInit = "OVRM1";  // sent after "OUTX1"
    const char* errorTitle = "SR-830 Lock-in";
    const char* source = "VQStanford830";  // of its error-list entries
    const std::vector<VQLockInSetting>* settings = nullptr;
};

// One row of the settings table: the nodes, how they are sent and asked,
// and the models it exists for.
struct VQLockInSetting {
    enum Shape { kInt, kReal, kTwoDigits, kRealInt };
    const char* node1;
    const char* node2;      // second value, or null
    Shape shape;
    const char* load830;    // the format sent (model 1, and the only one of the SR-530)
    const char* load810;    // model 0; null: as load830; "" : the row is SR-830 only
    const char* query830;
    const char* query810;
};

// The device node of the module.
CVQVar LockInDevice(const VQLockInKind& kind, const CVQStatus* ctx);

// Opens the instrument on first use (the first step of every reading and
// save): S_OK, or E_FAIL after the "Lock-in Error" message and the switch
// to emulation.
int32_t ConnectLockIn(CVQGPIB& gpib, const VQLockInKind& kind, CVQStatus* ctx);

// 12345 +- 0.5 from the module's generator, after the exposure.
double EmulatedLockInReading(CVQGPIB& gpib, const CVQVar& params, uint32_t random);

// Sends the stored settings, only when a save has stored a set; otherwise
// one error entry and nothing sent.
void LoadConfig(CVQGPIB& gpib, const VQLockInKind& kind, CVQStatus* ctx);
// Reads the settings back and stores them: S_OK, or E_FAIL in emulation or
// when the amplifier answered none of the queries.
int32_t SaveConfig(CVQGPIB& gpib, const VQLockInKind& kind, CVQStatus* ctx);

// The exposure of "Params"/<key>/"ExpoTime" in whole milliseconds (0 for a
// negative one).
int64_t ExposureMs(const CVQVar& params);
