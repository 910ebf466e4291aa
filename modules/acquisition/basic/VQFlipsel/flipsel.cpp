// VQFlipsel: the switch box's channels as motors. Each channel in use is a
// motor named in the device settings; a move sets the channel's two output
// bits of a Measurement Computing board ("cbw32", loaded by name at the first
// move) and waits the channel's delay on the program's clock.

#include <algorithm>
#include <chrono>
#include <string>

#include "modules/acquisition/shared/driver_folders.h"
#include "sdk/name_key.h"
#include "sdk/vq_clock.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_module.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Runs a switch box through hooks and commands that share g_Module and g_Library. The first call
// of VQEntryPoint registers the hooks and writes the channel records; later calls go to the
// command table. A move reaches OnFlipselMotor, which takes the channel from the motor's record
// and the inversion and delay from the device settings. The page is bound to those settings, so a
// new delay counts from the next move, while a changed name reaches the motor records only when
// RegisterFlipselChannels runs again.
constexpr int32_t kChannels = 4;        // on the page and at registration
constexpr int32_t kBoardChannels = 32;  // as many as the inversion word has bits
constexpr int32_t kMode = 0x10000090;
constexpr auto kSleepStep = std::chrono::milliseconds(100);

CVQModuleState g_Module;

// The library binding: tried once per load; a failure is reported once.
struct FlipselLibrary {
    bool tried = false;
    int32_t result = E_FAIL;
    kestrola::os::DynamicLibrary library;
    int (*declareRevision)(float*) = nullptr;
    int (*bitOut)(int, int, int, uint16_t) = nullptr;
};
FlipselLibrary g_Library;

CVQVar Device(const CVQStatus* ctx) {
    return ConfigRoot(ctx)["Hardware"]["Devices"][g_Module.Key()];
}

int32_t LoadUniversalLibrary(FlipselLibrary& lib, CVQStatus* ctx) {
    if (lib.tried) return lib.result;
    // Set before the attempt, so that after a failure later moves get the stored result without a
    // second try or report.
    lib.tried = true;
    lib.result = E_FAIL;
    IVQRoot* root = g_Module.Root();
    if (!OpenDriverLibrary(lib.library, "cbw32.dll")) {
        root->ReportError("Flipsel", 1, "Can not load cbw32.dll", 131, 0, ctx, 0);
        return E_FAIL;
    }
    auto errHandling = lib.library.function<int (*)(int, int)>("cbErrHandling");
    lib.declareRevision = lib.library.function<int (*)(float*)>("cbDeclareRevision");
    lib.bitOut = lib.library.function<int (*)(int, int, int, uint16_t)>("cbDBitOut");
    if (!errHandling || !lib.declareRevision || !lib.bitOut) {
        root->ReportError("Flipsel", 1, "Can not find functions", 140, 0, ctx, 0);
        // Pointers already found are not cleared; the stored E_FAIL makes OnFlipselMotor return
        // before it would use one.
        lib.library.close();
        return E_FAIL;
    }
    float revision = 5.82f;
    lib.declareRevision(&revision);
    errHandling(3, 0);
    lib.result = 0;
    return 0;
}

int32_t OnFlipselMotor(void* object, intptr_t motorKey, intptr_t value, CVQStatus* ctx) {
    auto& lib = *static_cast<FlipselLibrary*>(object);
    if (const int32_t r = LoadUniversalLibrary(lib, ctx); r < 0) return r;
    const CVQVar config = ConfigRoot(ctx);
    const int32_t c = config["Hardware"]["Motors"][static_cast<int32_t>(motorKey)][g_Module.Key()]["Channel"];
    // A record's channel may be edited to reach the board's further outputs
    // (channel 5: bits 10 and 11); one without a bit of its own in the
    // inversion word switches nothing.
    if (c < 0 || c >= kBoardChannels) {
        const std::string text = "Channel " + std::to_string(c) + " is not one of the board's channels 0 to 31";
        g_Module.Root()->ReportError("Flipsel", 2, text.c_str(), 0, 0, ctx, 0);
        return E_FAIL;
    }
    // Relies on the range check above, since a shift by a negative count or by 32 and more is
    // undefined. With Inv 4, channel 2 is inverted and channel 1 is not.
    const bool inverted = (static_cast<int32_t>(Device(ctx)["Inv"]) >> c) & 1;
    // Any value but 0 means on, and inversion swaps the two: 0 on an inverted channel gives level
    // 1, as does 1 on a plain one.
    const uint16_t level = (value != 0) != inverted ? 1 : 0;
    lib.bitOut(0, 1, 2 * c, level);
    lib.bitOut(0, 1, 2 * c + 1, level);
    kestrola::os::Clock& clock = VQProcessClock(g_Module.Root(), ctx);
    // The deadline is fixed once, so steps that oversleep do not add up. A delay of 0 leaves the
    // loop before its first sleep.
    const auto deadline = clock.now() + std::chrono::milliseconds(static_cast<int32_t>(Device(ctx)["Sleeps"][c]));
    while (!ctx->IsStopped()) {
        const auto now = clock.now();
        if (now >= deadline) break;
        clock.sleepUntil(std::min(deadline, now + kSleepStep));
    }
    return 0;
}

// Writes the records, then compares the number this module has among all motors with the number
// just written. They differ when an old record is left over or two channels share a name; then all
// the module's records go and a second pass writes them anew. With three found and two written,
// even an edited Channel falls back to the channel's own number.
int32_t RegisterFlipselChannels(CVQStatus* ctx) {
    const CVQVar motors = ConfigRoot(ctx)["Hardware"]["Motors"];
    for (int32_t pass = 0;; ++pass) {
        int32_t registered = 0;
        for (int32_t i = 0; i < kChannels; ++i) {
            if (!((static_cast<int32_t>(Device(ctx)["Use"]) >> i) & 1)) continue;
            const CVQString name = Device(ctx)["Names"][i].GetString();
            if (!name.c_str()[0]) continue;
            const CVQVar record = motors[name.c_str()][g_Module.Key()];
            record["ID"] = name.c_str();
            record["Name"] = name.c_str();
            const CVQVar mode = record["Mode"];
            // Bits 0x10001 survive from the stored mode and the rest is forced: 0x10007 becomes
            // 0x10010091.
            mode = (mode.SetDefault(kMode).Get(kMode) & 0x10001) | kMode;
            // Fills only an empty Channel, which keeps an edited one; of two channels with the
            // same name, the lower number stays.
            record["Channel"].SetDefault(static_cast<double>(i));
            ++registered;
        }
        if (pass == 1) return 0;
        const int32_t count = motors.GetSize();
        int32_t found = 0;
        for (int32_t p = 0; p < count; ++p) found += motors[p][g_Module.Key()].Exists() ? 1 : 0;
        if (found == registered) return 0;
        // Removes this module's record alone; those of other modules under the same motor stay.
        for (int32_t p = 0; p < count; ++p) motors[p][g_Module.Key()].Remove(1);
    }
}

// The page's command object: "Apply" writes the channel records again.
struct CVQDevice {
    static int32_t Oper(void*, int32_t, int32_t, CVQStatus* ctx) { return RegisterFlipselChannels(ctx); }
};

void Bound(CVQPanelWriter& panel, int32_t kind, const CVQVar& node, uint32_t flags, int32_t a) {
    panel.Add(kind, nullptr, &node, flags, a);
    panel.NoCommand();
}

int32_t BuildFlipselConfigPage(void* object, intptr_t widgerWord, intptr_t, CVQStatus* ctx) {
    CVQPanelWriter panel(reinterpret_cast<IVQWidger*>(widgerWord), ctx, g_Module.Key(), object);
    panel.SetCurrentFrame("Flipsel");
    const CVQVar frame = panel.WidgetState("Flipsel");
    frame.SetDefault(0x80400);
    const auto w = static_cast<uint32_t>(static_cast<int32_t>(frame));
    // Only bits 0x10400 of the stored state reach the frame: the default 0x80400 gives 0x88400.
    panel.Add(VQW_KIND_FRAME, "Flipsel", &frame, (w & 0x10400) | 0x88000, 1);
    panel.Open();
    const bool left = (CVQPanelWriter::SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS) != 0;
    panel.Add(VQW_KIND_COLLAPSE, nullptr, &frame, left ? 0x80005 : 0x80004, 0, 0, "Plus");
    panel.Close();
    panel.Open();
    panel.Identity(44);
    // Cells fill in the order of the calls, so the titles and each channel's row must both keep to
    // five widgets.
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0, 5);
    panel.Open();
    for (const char* title : {"", "Name", "Inv", "Delay(ms)", ""}) panel.Add(VQW_KIND_SMALL_LABEL, title);
    const CVQVar device = Device(ctx);
    for (int32_t i = 0; i < kChannels; ++i) {
        const uint32_t s = ((static_cast<int32_t>(device["Use"]) >> i) & 1) ? 0 : 0x100;
        panel.Label(std::to_string(i + 1).c_str());
        Bound(panel, VQW_KIND_EDIT, device["Names"][i], s | 0x8000001, 7);
        Bound(panel, VQW_KIND_CHECK, device["Inv"], s, 1 << i);
        Bound(panel, VQW_KIND_EDIT, device["Sleeps"][i], s | 0x8000000, 4);
        // Gets 0 instead of s, so that a channel not in use can still be switched on here.
        Bound(panel, VQW_KIND_CHECK, device["Use"], 0, 1 << i);
    }
    panel.Label("");
    panel.Identity(57);
    panel.Add(VQW_KIND_GRID, nullptr, nullptr, 0x40000001, 100);
    panel.Open();
    panel.Add(VQW_KIND_BUTTON, "Apply");
    panel.Bind(CVQDevice::Oper, 0, 0, "&CVQDevice::Oper,GetParam_(),GetParam_()");
    panel.Close();
    panel.Close();
    panel.Close();
    return 0;
}

int32_t Setup(CVQParList*, CVQStatus* ctx) {
    return RegisterFlipselChannels(ctx);
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"Setup", Setup}};
    return table;
}

int32_t InitFlipselModule(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    // Must come first: the hooks take the key address from g_Module, and the records are filed
    // under its key.
    g_Module.Start(root, key, ctx);
    VQRegisterHook(root, "Motor", OnFlipselMotor, &g_Library, key, VQH_CALL2, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "ConfigTree", BuildFlipselConfigPage, &g_Library, key, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    return RegisterFlipselChannels(ctx);
}

}  // namespace

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) return InitFlipselModule(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
