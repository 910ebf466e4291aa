#pragma once
// VQKeithley's parts: the meter state, the measurement, the record and the
// panels.

#include <cstdint>
#include <mutex>
#include <string>

#include "sdk/vq_module.h"

struct KeithleyMeterState {
    int32_t handle = 0;
    int32_t model = 0;  // 0 not connected; -1 failed; 1 "2450"; 2 "2400"; 3 another
    int32_t pending = 0;
    int32_t recordStamp = 0;
    int32_t scale = 0;
    double mean = 0.0;
    double measuringTime = 0.1;
    std::string channelName = "Ch0";
    // Readings come from "GetExtra" and "AcqTrigger" on the sequencer's
    // threads and from panels: one measurement at a time.
    std::recursive_mutex lock;
};

CVQModuleState& KeithleyModule();
KeithleyMeterState& KeithleyState();

int32_t KeithleyMeasure(CVQStatus* ctx, KeithleyMeterState& s, double* result, int32_t step);
int32_t KeithleyOnAcqTrigger(int32_t event, const void* argument, CVQStatus* ctx);
void KeithleyRegisterExtraMap(CVQStatus* ctx, KeithleyMeterState& s);
void KeithleyClose();
// The start text with its one number placeholder filled: "%i" (after the
// first character) by the count 1 + trunc(10 x time), else "%g" by the
// time; nothing else of the text is interpreted.
std::string KeithleyStartText(const std::string& templateText, double measuringTime);

int32_t KeithleyBuildExtraPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
int32_t KeithleyBuildConfigPanel(void* object, intptr_t widger, intptr_t, CVQStatus* ctx);
