// VQPMTEmulation: a point detector without hardware. "GetPMTData" waits the
// exposure on the program's clock and answers a random whole number whose
// range grows with the exposure, so the scanning acquisition and its live
// monitor run without a photomultiplier. Chosen for an acquisition, it puts
// the detector shutter back where the last real detector had it and sends
// that detector "Run".

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <random>

#include "sdk/vq_clock.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_module.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"
#include "modules/acquisition/shared/selector_registration.h"

namespace {

CVQModuleState g_Module;

// The detector shutter position and the selector choice of the last real
// detector seen at an acquisition trigger.
struct LastDetectorRecord {
    int32_t shutter = -1;
    int32_t choice = 0;
} g_LastDetector;

// The generator of the readings (0 to 32767), seeded once: from
// "Params"/VQPMTEmulation/"Seed" when a test set it, else from the device.
std::mutex g_RandomLock;
std::minstd_rand g_Random;
bool g_bSeeded = false;

int32_t NextRandom(CVQStatus* ctx) {
    std::lock_guard guard(g_RandomLock);
    if (!g_bSeeded) {
        const CVQVar seed = g_Module.Params(ctx)["Seed"];
        g_Random.seed(seed.Exists() ? static_cast<uint32_t>(static_cast<int32_t>(seed))
                                    : std::random_device{}());
        g_bSeeded = true;
    }
    return static_cast<int32_t>(g_Random() % 32768u);
}

// The exposure as the reading uses it: a negative one or one that is not a
// number counts as 0; a longer one than the longest wait (31 years) as that.
constexpr double kLongestWaitMs = 1e12;

double ExposureSeconds(const CVQVar& params) {
    const double t = params["ExpoTime"].Get(0.0);
    if (!(t > 0)) return 0.0;
    return std::min(t, kLongestWaitMs / 1000.0);
}

void EmulatePmtReading(double* value, CVQStatus* ctx) {
    const CVQVar params = g_Module.Params(ctx);
    params["IntensityUnit"] = "Volts";
    VQPause(g_Module.Root(), static_cast<int64_t>(ExposureSeconds(params) * 1000.0), ctx);
    // From 0.49 s on, the range holds every value the generator gives.
    const double t = std::min(ExposureSeconds(params), 1.0);
    const int32_t range = static_cast<int32_t>(std::floor(t * 65000.0)) + 1000;
    *value = static_cast<double>(NextRandom(ctx) % range + 1);
}

// A motor reading as a whole number; one past the range stops at its end, so
// a far shutter position is not taken for "no detector seen" (below 0).
int32_t Motor(const char* name, uint32_t flags, CVQStatus* ctx, double* target = nullptr) {
    return VQClampToInt32(g_Module.Root()->MoveMotor(name, ctx, flags, nullptr, target));
}

void BorrowLastDetector(LastDetectorRecord& record, CVQStatus* ctx) {
    IVQRoot* root = g_Module.Root();
    const CVQVar selector = SelectorRecord("Detector", ctx);
    if (record.shutter < 0) {
        double first = 0.0;
        record.choice = Motor("Detector", VQMF_ENTRY_INDEX | VQMS_GIVEN_VISIBLE_ENTRY, ctx, &first);
        record.shutter = (static_cast<int32_t>(selector["UseOrder"]) & 1)
                             ? static_cast<int32_t>(selector["Order"][0])
                             : 0;
    }
    root->MoveStage("DetShutter", record.shutter, ctx, 0, nullptr, 0.0, 0.0, 0.0);
    root->MoveStage("DetShutter", record.shutter, ctx, VQMS_RESEND, nullptr, 0.0, 0.0, 0.0);
    const std::string module = selector["Modules"][record.choice].GetString().c_str();
    CVQParList run("Mode", CVQPar(int32_t{0}));
    root->CallModule(module.c_str(), "Run", &run, ctx, 0);
}

int32_t OnEmulatorAcqTrigger(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    auto& record = *static_cast<LastDetectorRecord*>(object);
    if (Motor("Detector", VQMF_VALUE, ctx) == g_Module.Key()) {
        BorrowLastDetector(record, ctx);
    } else {
        record.shutter = Motor("DetShutter", VQMF_VALUE, ctx);
        record.choice = Motor("Detector", VQMF_ENTRY_INDEX, ctx);
    }
    return 0;
}

// "Set" stores nothing beyond what the field wrote: the high voltage of the
// emulator is a value without a device.
int32_t SetHighVoltage(void*, int32_t, int32_t, CVQStatus*) {
    return 0;
}

int32_t BuildHighVoltagePanel(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_Module.Key(), object);
    const CVQVar voltage = g_Module.Params(ctx)["HighVoltage"];
    voltage.SetDefault(int32_t{0});
    panel.Identity(126);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 4);
    panel.Open();
    panel.Label("High Voltage");
    panel.Add(VQW_KIND_EDIT, nullptr, &voltage, 0x8000000, 5);
    panel.NoCommand();
    panel.Label("V");
    panel.Add(VQW_KIND_BUTTON, "Set");
    panel.Bind(SetHighVoltage, 0, 0,
               "&CVQPMTEmulator::Oper,GetParam_(VQI_SET_HIGH_VOLTAGE),GetParam_()");
    panel.Close();
    return 0;
}

int32_t InitPmtEmulation(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    g_LastDetector.shutter = -1;
    VQRegisterHook(root, "AcqTrigger", OnEmulatorAcqTrigger, &g_LastDetector, 0, VQH_CALL2,
                   g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "GuiAcq", BuildHighVoltagePanel, &g_LastDetector, key, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    return 0;
}

// The reading goes to the sender's real when "Value" carries its address
// (a real's or an untyped one), else to a copy of the module's own.
int32_t GetPmtData(CVQParList* params, CVQStatus* ctx) {
    double local = 0.0;
    EmulatePmtReading(DoublePlace(params, "Value", &local), ctx);
    return 0;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{
        {"GetPMTData", GetPmtData},
        {"GetSizes", [](CVQParList*, CVQStatus*) { return 0; }},
    };
    return table;
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) return InitPmtEmulation(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
