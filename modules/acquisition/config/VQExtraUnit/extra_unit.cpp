// VQExtraUnit's entry, its background pass and the reflector reading.

#include <cstring>

#include "extra_unit.h"
#include "sdk/name_key.h"
#include "sdk/vq_command_table.h"
#include "sdk/vq_general_call.h"
#include "sdk/vq_int_range.h"

namespace {

CVQModuleState g_Module;
CVQManager g_Manager;

int32_t NameKey(const char* name) {
    return static_cast<int32_t>(GetHash(name));
}

void SetBits(const CVQVar& word, int32_t bits, bool on) {
    const int32_t now = word;
    if (on && (now & bits) != bits) word |= bits;
    if (!on && (now & bits)) word &= ~bits;
}

int32_t Detach(CVQStatus* ctx) {
    for (const char* motor : kInterfaceMotors) CVQManager::Selected(ctx, motor).Remove(1);
    g_Manager.Reflector(ctx).Remove(1);
    return 0;
}

int32_t AttachModule(CVQParList* params, CVQStatus* ctx) {
    if (Int(params, "Mode") & 1) return 0;
    return Detach(ctx);
}

const CVQCommandTable& Commands() {
    static const CVQCommandTable table{{"AttachModule", AttachModule}};
    return table;
}

}  // namespace

int32_t StartExtraUnit(IVQRoot* root, int32_t key, CVQStatus* ctx) {
    g_Module.Start(root, key, ctx);
    g_Manager.Bind(root, key);
    g_Manager.m_QuintarStamps.fill(-1);
    g_Manager.m_SelectedStamps.fill(-1);
    VQRegisterHook(root, "ExtraConfigTree", BuildPolarizationFilterPage, &g_Manager, 0, VQH_BUILDER,
                   g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Background", CVQManager::Background, &g_Manager, 0, VQH_CALL,
                   g_Module.KeyAddress(), ctx);
    VQRegisterHook(root, "Refresh", CVQManager::RefreshReflector, &g_Manager, key, VQH_CALL2,
                   g_Module.KeyAddress(), ctx);
    const CVQVar reflector = g_Manager.Reflector(ctx);
    reflector["ID"] = "Reflector";
    reflector["Name"] = "Reflector";
    const CVQVar mode = reflector["Mode"];
    mode = (mode.SetDefault(0x2000000).Get(0x2000000) & 0x10001) | 0x2000000;
    reflector["Port"].SetDefault(6.0);
    return 0;
}

namespace {

// The keys of the names the pass walks, hashed once.
struct CVQKeys {
    uint32_t hardware = GetHash("Hardware"), selectors = GetHash("Selectors"), common = GetHash("Common"),
             motorPos = GetHash("MotorPos"), motors = GetHash("Motors"), quintar = GetHash("VQQuintar");
};
const CVQKeys& Keys() {
    static const CVQKeys keys;
    return keys;
}

}  // namespace

CVQVar CVQManager::Selected(const CVQStatus* ctx, const char* motor) {
    const CVQKeys& keys = Keys();
    const CVQVar config = ConfigRoot(ctx);
    const uint32_t name = GetHash(motor);
    const int32_t s = config[keys.hardware][keys.selectors][name].Get(-1);
    const int32_t k = config[keys.common][keys.motorPos][s][0];
    return config[keys.hardware][keys.motors][name][k];
}

CVQVar CVQManager::Quintar(const CVQStatus* ctx, const char* motor) {
    const CVQKeys& keys = Keys();
    return ConfigRoot(ctx)[keys.hardware][keys.motors][GetHash(motor)][keys.quintar];
}

CVQVar CVQManager::Reflector(const CVQStatus* ctx) const {
    return ConfigRoot(ctx)["Hardware"]["Motors"]["Reflector"][m_nKey];
}

int32_t CVQManager::ActiveInstrument(CVQStatus* ctx) const {
    // A position beyond the integers (a damaged record) is held at their ends.
    const int32_t index = VQClampToInt32(m_pRoot->MoveMotor("Instrument", ctx, 0, nullptr, nullptr));
    return ConfigRoot(ctx)["Hardware"]["Devices"][index].GetID();
}

// Q(N) over R(N) with the changes the lent motor needs, built apart and
// attached in one step, so a move that reads R(N) meanwhile sees either the
// old record or the finished one.
void CVQManager::CopyBack(const CVQVar& from, const CVQVar& to, int32_t index, int32_t intf, CVQStatus* ctx) {
    const CVQVar scratch = ConfigRoot(ctx)["Temp"][m_nKey]["Copy"];
    scratch.Remove(1);
    scratch.CopyFrom(from);
    if (index == 0) {
        for (const char* list : {"Names", "Values", "Steps"})
            if (scratch[list].GetSize() > 3) scratch[list][3].Remove(-1);
    } else if (index == 4) {
        scratch["Name"] = "Visialization";
        if (intf != NameKey("VQQuintar")) {
            scratch["Names"][0] = "Video";
            scratch["Names"][1] = "Raman";
            scratch["Names"][2] = "Video/Raman";
        }
    } else if (index == 5) {
        scratch["Name"] = "ExtraShutter";
    }
    scratch["Interf"] = NameKey("VQQuintar");
    scratch["InterfModules"][NameKey("VQQuintar")] = NameKey("VQQuintar");
    to.CopyFrom(scratch);
    ConfigRoot(ctx)["Temp"][m_nKey].Remove(1);
}

int32_t CVQManager::Pass(CVQStatus* ctx) {
    const int32_t zelt = NameKey("VQVessarZelt"), quintar = NameKey("VQQuintar");
    const int32_t instrument = ActiveInstrument(ctx);
    if (instrument == zelt) {
        const CVQVar pol3 = Selected(ctx, "Pol3");
        if (pol3.Exists()) SetBits(pol3["Mode"], 0x880, true);
        if (Reflector(ctx).Exists()) SetBits(Reflector(ctx)["Mode"], 1, true);
        return 0;
    }
    const int32_t shutter = VQClampToInt32(m_pRoot->MoveMotor("LaserShutter", ctx, 0, nullptr, nullptr));
    const int32_t laser = VQClampToInt32(m_pRoot->MoveMotor("Laser", ctx, 3, nullptr, nullptr));
    if (laser != m_nLastLaser && shutter != 0) {
        const char* shutters[] = {"LaserShutter1", "LaserShutter2", "LaserShutter3"};
        for (int32_t i = 0; i < 3; ++i)
            m_pRoot->MoveStage(shutters[i], i == laser ? 1.0 : 0.0, ctx, 0, nullptr, 0, 0, 0);
    }
    m_nLastLaser = laser;
    // A shutter's move may have moved the instrument along with it.
    if (ActiveInstrument(ctx) == quintar) return 0;
    if (!(static_cast<int32_t>(CurrentRoot(ctx)["Info"]["Modules"]) & 1) && !m_bFirstPass) return 0;
    if (m_bFirstPass) {
        Quintar(ctx, "FilterV")["Mode"] = 0;
        m_bFirstPass = false;
    }
    // Loaded now, or again when a module selector released it meanwhile.
    if (!VQIsModuleLoaded(m_pRoot, "VQQuintar", ctx)) {
        CVQParList none;
        m_pRoot->CallModule("VQQuintar", nullptr, &none, ctx, 0);
    }
    // Nothing in the configuration written since the last whole pass: every
    // record is as that pass left it, in step.
    const CVQVar config = ConfigRoot(ctx);
    if (config.m_pTree == m_pPassTree && config.GetStamp() == m_nPassStamp) return 0;
    const int32_t s = config["Hardware"]["Selectors"]["Filter"].Get(-1);
    const int32_t k = config["Common"]["MotorPos"][s][0];
    config["Common"]["MotorPos"]["Filter"][k] = static_cast<int32_t>(config["Common"]["MotorPos"]["Filter"][quintar]);

    for (int32_t i = 0; i < kInterfaceCount; ++i) {
        const char* motor = kInterfaceMotors[i];
        const CVQVar r = Selected(ctx, motor), q = Quintar(ctx, motor);
        const int32_t intf = r["Interf"];
        if (i == 6) SetBits(r["Mode"], 0x800000, false);
        // A selected record that is VQQuintar's own (the instrument has none
        // of this motor) has nothing to be kept in step with: a copy over
        // itself would only cut and rename VQQuintar's choices.
        const bool own = r.Exists() && r.GetID() == quintar;
        if (own) {
            // nothing to lend
        } else if (r.GetStamp() != m_SelectedStamps[i] && intf == quintar) {
            q.CopyFrom(r);
        } else if (!(q.GetStamp() == m_QuintarStamps[i] && intf == quintar) && q.Exists()) {
            // A motor VQQuintar keeps no record of is not lent: copying
            // nothing over the instrument's record would only erase it.
            CopyBack(q, r, i, intf, ctx);
        }
        m_QuintarStamps[i] = q.GetStamp();
        m_SelectedStamps[i] = r.GetStamp();
    }
    const bool filterOff = static_cast<int32_t>(Quintar(ctx, "FilterV")["Mode"]) & 1;
    SetBits(Quintar(ctx, "Filter")["Mode"], 4, !filterOff);
    SetBits(Selected(ctx, "Filter")["Mode"], 4, !filterOff);
    m_QuintarStamps[2] = Quintar(ctx, "Filter").GetStamp();
    m_SelectedStamps[2] = Selected(ctx, "Filter").GetStamp();
    // The companion counts as an edit of the lent record: the next pass hands
    // it on to VQQuintar's record, so that pass is not skipped.
    const CVQVar doubler = Selected(ctx, "LaserShutter")["Doubler"];
    const bool companionWritten = std::strcmp(doubler.GetString().c_str(), "Trino") != 0;
    if (companionWritten) doubler = "Trino";
    SetBits(Reflector(ctx)["Mode"], 1, static_cast<int32_t>(Quintar(ctx, "ReadDiode")["Mode"]) & 1);
    m_pPassTree = companionWritten ? nullptr : config.m_pTree;
    m_nPassStamp = config.GetStamp();
    return 0;
}

int32_t CVQManager::Background(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    return static_cast<CVQManager*>(object)->Pass(ctx);
}

int32_t CVQManager::RefreshReflector(void* object, intptr_t, intptr_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQManager*>(object);
    if (self.ActiveInstrument(ctx) == NameKey("VQVessarZelt")) return 0;
    int32_t value = 0;
    CVQParList list("Value", CVQPar::ByPointer(VQ_INT, &value));
    self.m_pRoot->CallModule("VQQuintar", "GetDiode", &list, ctx, 0);
    ConfigRoot(ctx)["Common"]["MotorPos"]["Reflector"][self.m_nKey] = value;
    return 0;
}

VQ_MODULE_EXPORT int32_t VQEntryPoint(IVQRoot* root, int32_t key, CVQParList* params,
                                      CVQStatus* ctx) {
    if (g_Module.IsFirstCall(key, params)) return StartExtraUnit(root, key, ctx);
    return Commands().Run(key, params, ctx);
}
