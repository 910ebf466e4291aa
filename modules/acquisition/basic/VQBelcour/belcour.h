#pragma once
// VQBelcour: the Raman microscope spectrometer whose 38 devices (gratings,
// two filter wheels and their density selector, slits, polarisers, laser,
// range, location, line/point and measurement selectors, switch motors,
// trinocular camera, shutter) move through the outside motor-control
// library "KVMOTR". The command object is the object of both hooks and of
// the page's commands.
//
// Failures reach the motor service: a move the library could not make (no
// library, a target out of range, an axis that never stopped) makes the
// "Motor" hook answer negatively, so the service keeps the old position.

#include <atomic>
#include <cstdint>

#include "motor_library.h"
#include "sdk/name_key.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"

class CVQInstrument {
public:
    // The device the module last started to move (-1 before any).
    std::atomic<int32_t> currentMotor{-1};
    CVQMotorLibrary library;
    bool restartPending = true;

    IVQRoot* Root() const;
    int32_t Key() const;
    static int32_t Hash(const char* name) { return static_cast<int32_t>(GetHash(name)); }
    CVQVar Motor(CVQStatus* ctx, int32_t key) const;
    CVQVar Motor(CVQStatus* ctx, const char* name) const { return Motor(ctx, Hash(name)); }
    CVQVar Pos(CVQStatus* ctx, int32_t key) const;
    CVQVar Pos(CVQStatus* ctx, const char* name) const { return Pos(ctx, Hash(name)); }
    VQMotorHost Host(CVQStatus* ctx) const { return {Root(), ctx, Key()}; }

    int32_t OnMotor(int32_t key, int32_t position, CVQStatus* ctx);
    int32_t MoveMotorTo(int32_t key, int32_t target, int32_t type, int32_t addr, int32_t speed,
                        int32_t accel, int32_t range, CVQStatus* ctx);
    // 0, or the failure of a switch that could not move.
    int32_t SetMotorState(int32_t key, int32_t value, CVQStatus* ctx);
    int32_t SelectPathMotors(int32_t key, int32_t position, CVQStatus* ctx);
    int32_t SelectDensityFilters(int32_t key, int32_t position, CVQStatus* ctx);
    int32_t OnConfigTree(IVQWidger* w, CVQStatus* ctx);
    int32_t Calibr(int32_t which, CVQStatus* ctx);
    int32_t Debug(int32_t flags, CVQStatus* ctx);

private:
    // The device's own move with the parameters of its entry.
    int32_t MoveDevice(int32_t key, int32_t target, CVQStatus* ctx);
};

CVQInstrument& Instrument();
CVQModuleState& BelcourModule();
void WriteBelcourTree(CVQStatus* ctx, int32_t moduleKey);
// The start of the first entry call: hooks, then device records; always 0.
int32_t InitModule(CVQStatus* ctx);
