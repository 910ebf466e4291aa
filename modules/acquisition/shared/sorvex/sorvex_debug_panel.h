#pragma once
// The "Debug" section of a driver's configuration page: the motor named in
// "MDebug" (at first "Filter") with its position, the target "PDebug" that
// "Run" moves it to and "Init" initialises it with, and the motor the driver
// moved last with its position. The fields only store into their nodes; the
// two buttons call the driver's `debug` procedure with p1 0 or 0x8000.

#include <cstdint>

#include "sdk/vq_panel.h"

struct VQDebugPanel {
    int32_t group;  // the identity of the section's row
    int32_t (*debug)(void* object, int32_t p1, int32_t p2, CVQStatus* ctx);
    CVQVar config;  // the configuration root
    CVQVar params;  // the driver's own "Params" node
    int32_t moduleKey;
    int32_t lastMotor;  // the key of the motor moved last
};

void BuildDebugPanel(CVQPanelWriter& panel, const VQDebugPanel& section);
