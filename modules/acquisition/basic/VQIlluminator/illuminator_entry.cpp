// VQIlluminator: the illuminator's filter-cube turret as the motors
// "RamanIlluminator" and "VideoIlluminator", moved by hand (the user is
// asked) or through a BX-UCB control unit, offered as the choice
// "Illuminator" of the "Accessory" selector; and the multi-channel colour
// video taken through the turret.

#include <string>

#include "illuminator.h"
#include "modules/acquisition/shared/selector_registration.h"
#include "sdk/name_key.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"

namespace {

constexpr VQSelectorChoice kChoice{"Accessory", "VQIlluminator", "Illuminator"};
// Bits of a stored motor mode that survive a start; WriteMotor takes every other bit from the mode
// it is given.
constexpr int32_t kKeptModeBits = 0x10001;

CVQModuleState g_Module;
CVQInstrument g_Instrument;

struct Position {
    int32_t step;
    const char* name;
};

// Fills one motor record. "Steps", "Values" and "Names" are parallel lists: entry i of each
// describes the i-th position passed in, so the order of the positions is part of the stored
// layout.
void WriteMotor(const CVQVar& record, const char* id, const char* name, int32_t mode,
                std::initializer_list<Position> positions) {
    record["ID"] = id;
    record["Name"] = name;
    const CVQVar word = record["Mode"];
    // With mode 0x100090 and a stored 0x10095, the mask leaves 0x10001 and the result is 0x110091:
    // stored bits outside the mask are dropped, and the mode's own bits are always set.
    word = (word.SetDefault(mode).Get(mode) & kKeptModeBits) | mode;
    record["Type"].SetDefault(0.0);
    int32_t i = 0;
    for (const Position& p : positions) record["Steps"][i++].SetDefault(p.step);
    i = 0;
    for (const Position& p : positions) record["Values"][i++].SetDefault(static_cast<double>(p.step));
    i = 0;
    for (const Position& p : positions) record["Names"][i++].SetDefault(p.name);
}

// Bind has to come before any use of Device or Motor, because both build their paths from the key
// it stores.
int32_t StartUp(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    g_Instrument.Bind(root, key);
    const CVQVar electronics = g_Instrument.Device(ctx)["Electronics"];
    // A missing "Electronics" marks a configuration this module has not set up yet. Only then is
    // the mode set to 1 (by hand) and an existing selector entry removed; later starts leave the
    // selector alone.
    if (!electronics.Exists()) {
        electronics.SetDefault(1);
        const int32_t found = FindSelectorChoice(kChoice, ctx);
        if (found >= 0) RemoveSelectorEntry(kChoice.selector, found, ctx);
    }
    VQRegisterHook(root, "MainTab", BuildImagesTab, &g_Instrument, 0, VQH_BUILDER, g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "VideoA", BuildMultiChannelPanel, &g_Instrument, 0, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "ConfigTree", BuildIlluminatorConfigPage, &g_Instrument, key, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    // The hook hands &g_Instrument back as the untyped object, which MoveIlluminator casts to
    // CVQInstrument, so the two must stay in step.
    VQRegisterHook(root, "Motor", CVQInstrument::MoveIlluminator, &g_Instrument, key, VQH_CALL2,
                   g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "AcqTopBarA", BuildStartButton, &g_Instrument, 0, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    g_Instrument.Motor(ctx, "Illuminator").Remove(1);
    WriteMotor(g_Instrument.Motor(ctx, "RamanIlluminator"), "RamanIlluminator", "RamanIlluminator",
               67110032, {{1, "Raman"}});
    // MoveIlluminator finds the name of cube n at index n - 2, so steps 2 to 6 must come first and
    // in order; step 1 goes last.
    WriteMotor(g_Instrument.Motor(ctx, "VideoIlluminator"), "VideoIlluminator", "Illuminator", 0x100090,
               {{2, "Filter2"}, {3, "Filter3"}, {4, "Filter4"}, {5, "Filter5"}, {6, "Filter6"},
                {1, "Transmission"}});
    // Leaves emulation, so a control unit that did not answer earlier is tried again after this
    // start.
    g_Instrument.m_Link.Reset();
    g_Instrument.m_nMainTab = -1;
    return 0;
}

int32_t AttachModule(CVQParList* params, CVQStatus* ctx) {
    return RegisterSelectorModule(kChoice, Int(params, "Mode"), ctx);
}

// The video worker must end before the module goes.
int32_t Close(CVQParList*, CVQStatus*) {
    g_Instrument.StopWorker();
    return E_NOTIMPL;
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"AttachModule", AttachModule}, {"Close", Close}};
    return table;
}

}  // namespace

CVQInstrument& Instrument() {
    return g_Instrument;
}

void CVQInstrument::Bind(IVQRoot* root, int32_t key) {
    m_pRoot = root;
    m_nKey = key;
    m_Link.SetRoot(root);
}

CVQVar CVQInstrument::Device(const CVQStatus* ctx) const {
    return ConfigRoot(ctx)["Hardware"]["Devices"][m_nKey];
}
CVQVar CVQInstrument::Motor(const CVQStatus* ctx, const char* name) const {
    return ConfigRoot(ctx)["Hardware"]["Motors"][name][m_nKey];
}
CVQVar CVQInstrument::Imaging(const CVQStatus* ctx) const {
    return ParamRoot(ctx)["Params"][m_nKey]["Imaging"];
}
CVQVar CVQInstrument::Locals(const CVQStatus* ctx) const {
    return CurrentRoot(ctx)["Locals"][m_nKey];
}

// Serves both motors: the motor key is ignored, since the cube number alone decides the move.
int32_t CVQInstrument::MoveIlluminator(void* object, intptr_t, intptr_t cubeWord, CVQStatus* ctx) {
    auto& self = *static_cast<CVQInstrument*>(object);
    const auto cube = static_cast<int32_t>(cubeWord);
    // While "InitVideo" is 1 the request counts as done: nothing moves and no position is
    // recorded.
    if (static_cast<int32_t>(self.Locals(ctx)["Imaging"]["InitVideo"]) == 1) return 0;
    const int32_t electronics = self.Device(ctx)["Electronics"];
    if (electronics == 1) {
        // Cube 1 is named by the Raman record, the others by the video record: cube 4 reads index
        // 2, "Filter4" by default.
        const CVQVar names = cube == 1 ? self.Motor(ctx, "RamanIlluminator")["Names"][0]
                             : self.Motor(ctx, "VideoIlluminator")["Names"][cube >= 2 ? cube - 2 : -1];
        const CVQString name = names.GetString();
        const std::string text = "Move illuminator to position " + std::to_string(cube) + ": " + name.c_str();
        self.m_pRoot->ShowMessage(text.c_str(), ctx, "Manual illuminator", 0, 0, 0, 0, 0);
    } else if (electronics == 2) {
        self.m_Link.MoveCube(ctx, cube);
    }
    // Both motors stand for one turret, so a move to cube 3 sets both positions to 3.
    const CVQVar positions = ConfigRoot(ctx)["Common"]["MotorPos"];
    positions["RamanIlluminator"][self.m_nKey] = cube;
    positions["VideoIlluminator"][self.m_nKey] = cube;
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    // The first call binds the root and key that the hooks rely on; later calls are looked up in
    // the command table.
    if (g_Module.IsFirstCall(key, params)) return StartUp(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
