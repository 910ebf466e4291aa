// VQProbe: the worked example of a module (sdk/README.md explains the
// boundary it keeps), used by the module host's tests and the assembled
// program's. It sees sdk/ and the platform layers only, exports VQEntryPoint
// and nothing else, and meets the program only through the root it is handed:
// its first call keeps the root and registers a hook, every later call is a
// command found in the command table.

#include <atomic>
#include <cstdint>
#include <string>

#include "sdk/module_request.h"
#include "sdk/module_utils.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_data_codes.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_instrument_codes.h"
#include "sdk/vq_module.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_root.h"

namespace {

CVQModuleState g_Module;
std::atomic<int32_t> g_initCalls{0};
std::atomic<int32_t> g_idleCalls{0};
std::atomic<int32_t> g_closeCalls{0};

// The unit texts of ConvertUnits, by unit code.
constexpr const char* kUnitNames[] = {"nm", "1/cm", "eV", "1/cm abs"};

int32_t OnIdle(void*, intptr_t value1, intptr_t, CVQStatus*) {
    g_idleCalls.fetch_add(1);
    return static_cast<int32_t>(value1) + 1;
}

int32_t StartUp(IVQRoot* root, int32_t ownKey, CVQStatus* ctx) {
    g_Module.Start(root, ownKey, ctx);
    g_initCalls.fetch_add(1);
    return VQRegisterHook(root, "Idle", OnIdle, nullptr, 0, VQH_CALL, g_Module.KeyAddress(), ctx);
}

// Commands of the host's tests.
int32_t Ping(CVQParList* params, CVQStatus*) {
    return 1000 + Int(params, "Value");
}
int32_t InitCount(CVQParList*, CVQStatus*) {
    return g_initCalls.load();
}
int32_t IdleCount(CVQParList*, CVQStatus*) {
    return g_idleCalls.load();
}
int32_t OwnKey(CVQParList*, CVQStatus*) {
    return g_Module.Key();
}
int32_t Close(CVQParList*, CVQStatus*) {
    g_closeCalls.fetch_add(1);
    return 0;
}
int32_t CloseCount(CVQParList*, CVQStatus*) {
    return g_closeCalls.load();
}
// "Root": the address of the root passed with this call must be the one kept.
int32_t SameRoot(CVQParList* params, CVQStatus*) {
    const void* given = Pointer(params, "Root");
    return given && given == VQModuleRoot() ? 1 : 0;
}

// Commands that use the data documents, the limits, the units and the motors.

// A spectrum of "Points" points from "Start" nm in steps of 1 nm; the new data ID.
int32_t NewSpectrum(CVQParList* params, CVQStatus* ctx) {
    IVQRoot* root = VQModuleRoot();
    int32_t id = -1;
    if (FAILED(root->DataOperation(VQD_NEW_ID, 0, ctx, nullptr, &id, 0, nullptr, nullptr, nullptr)))
        return E_FAIL;
    const CVQVar data = DataNode(ctx, id);
    const int32_t points = Int(params, "Points", 8);
    const double start = Double(params, "Start", 500.0);
    data["Type"] = "Spectrum";
    const CVQVar axis = data["Matrix"]["Axis"][1];
    axis["Type"] = "Spectr";
    axis["Unit"] = kUnitNames[VQU_NM];
    float* values = nullptr;
    if (axis["Values"].Call(VQ_FLOAT, &values, points, VQT_NEW_BLOCK) != points || !values)
        return E_OUTOFMEMORY;
    for (int32_t i = 0; i < points; ++i) values[i] = static_cast<float>(start + i);
    axis["Values"].Release(values, VQT_NEW_BLOCK);
    return id;
}

// The span of the spectral axis of "ID", its ends taken as they stand.
int32_t AxisSpan(CVQParList* params, CVQStatus* ctx) {
    CVQVar data = DataNode(ctx, Int(params, "ID"));
    double lowest = 0, highest = 0, span = 0;
    const int32_t result = VQModuleRoot()->GetLimits(&data, 1, &lowest, &highest, &span, VQL_ENDS);
    return FAILED(result) ? result : static_cast<int32_t>(span);
}

// Saves "ID" compressed to the wide file name "File".
int32_t Save(CVQParList* params, CVQStatus* ctx) {
    const void* file = Pointer(params, "File");
    if (!file) return E_INVALIDARG;
    return VQModuleRoot()->DataOperation(VQD_SAVE, Int(params, "ID"), ctx, nullptr, nullptr,
                                         VQ_SAVE_COMPRESSED, file, nullptr, nullptr);
}

// "Value" nm as a Raman shift from the laser line "Laser" (nm), rounded.
int32_t RamanShift(CVQParList* params, CVQStatus*) {
    double laser = Double(params, "Laser");
    const double shift = VQModuleRoot()->ConvertUnits(Double(params, "Value"), kUnitNames[VQU_NM],
                                                      kUnitNames[VQU_RAMAN_SHIFT], nullptr, nullptr,
                                                      1, &laser, VQ_DOUBLE, 0);
    return Round(shift);
}

// The position of the motor "Motor" in steps, read without moving it.
int32_t MotorSteps(CVQParList* params, CVQStatus* ctx) {
    const std::string motor = Text(params, "Motor");
    if (motor.empty()) return E_INVALIDARG;
    return Round(
        VQModuleRoot()->MoveMotor(motor.c_str(), ctx, VQMF_STEPS | VQMS_SILENT, nullptr, nullptr));
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{
        {"Ping", Ping},
        {"InitCount", InitCount},
        {"IdleCount", IdleCount},
        {"OwnKey", OwnKey},
        {"Close", Close},
        {"CloseCount", CloseCount},
        {"SameRoot", SameRoot},
        {"NewSpectrum", NewSpectrum},
        {"AxisSpan", AxisSpan},
        {"Save", Save},
        {"RamanShift", RamanShift},
        {"MotorSteps", MotorSteps},
        {"Clashes",
         [](CVQParList*, CVQStatus*) { return static_cast<int32_t>(Commands().Clashes().size()); }},
    };
    return table;
}

}  // namespace

// The module's name is the name of its file, so it learns its key from the
// first call; any later call with that key and no parameters is a new root's.
VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) return StartUp(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
