// The six selector records the module owns (instrument, detector, accessory,
// XY and Z stage, objective), written at every start, and the selector moves
// and motor clean-up of the configuration pages.

#include <string>

#include "sdk/vq_motor_codes.h"
#include "service.h"

namespace service {

namespace {

// One choice of a selector: shown name, serving module and, where the value
// is the key of another name than the module's, that name.
struct Choice {
    const char* name;
    const char* module;
    const char* valueName = nullptr;
    bool byKey = false;  // addressed by the module's name key, not by position
};

constexpr Choice kInstruments[] = {
    {"Vessar", "VQVessar"},        {"Vessar Sorvex", "VQVessarTricen"},
    {"BELCOUR", "VQBelcour"},      {"Quintar", "VQQuintar"},
    {"V58000", "VQV58000"},        {"Vessar QN Zelt", "VQVessarZelt"},
    {"Benchel", "VQBenchel"},      {"Dorn", "VQDorn"},
    {"Trucal", "VQTrucal"},
};
constexpr Choice kDetectors[] = {
    {"Emulator CCD", "VQEmulator"},
    {"Andor CCD", "VQAndor"},
    {"Noctane", "VQQV", "VQQV0"},
    {"Noctane/Carillo II", "VQQV", "VQQV1"},
    {"Vellmar", "VQQV", "VQQV2"},
    {"Carillo", "VQQV", "VQQV3"},
    {"Trelm/EM Detector", "VQQV", "VQQV4"},
    {"FTIR", "VQMyInstrument"},
    {"Emulator PMT", "VQPMTEmulation"},
    {"Stanford 5xx", "VQStanford530"},
    {"Stanford 8xx", "VQStanford830"},
};
constexpr Choice kAccessories[] = {
    {"Linkam", "VQLinkam"},       {"Flipsel", "VQFlipsel"},
    {"Video", "VQVideo"},         {"Scanner", "VQScanner"},
    {"Diode", "VQDummy"},         {"AFM", "VQVEVIrezuv"},
    {"AutoAlignment", "VQAutoCalibration"}, {"AutoCalibration", "VQAutoCalibration"},
};
constexpr Choice kStagesXY[] = {
    {"Marzhauser", "VQMarz"},
    {"Tandrel", "VQTandrel"},
    {"PI", "VQPI", nullptr, true},
};
constexpr Choice kStagesZ[] = {
    {"Marzhauser", "VQMarz"},
    {"PI", "VQPI", nullptr, true},
    {"Pifoc", "VQPifoc", nullptr, true},
};

struct Objective {
    double magnification;
    const char* name;
    double aperture;
};
constexpr Objective kObjectives[] = {
    {100, "x100", 1.25}, {50, "x50", 0.85}, {40, "x40", 0.65}, {20, "x20", 0.35}, {10, "x10", 0.25},
};

// The Mode bits each selector carries; bits 0x10001 stay the user's.
constexpr int32_t kInstrumentMode = 0x200;
constexpr int32_t kDetectorMode = 0x22600;
constexpr int32_t kAccessoryMode = 0x2280;
constexpr int32_t kStageXYMode = 0x2600;
constexpr int32_t kStageZMode = 0x2600 | (1 << 30);
constexpr int32_t kObjectiveMode = 0x22000428;
constexpr int32_t kUserModeBits = 0x10001;

int32_t Key(const char* name) { return static_cast<int32_t>(GetHash(name)); }

CVQVar Record(CVQStatus* ctx, const char* selector) { return Motors(ctx)[selector][OwnKey()]; }

void WriteIdentity(const CVQVar& record, const char* name) {
    record["ID"] = name;
    record["Name"] = name;
}

void WriteMode(const CVQVar& record, int32_t bits) {
    record["Mode"].SetDefault(bits);
    const int32_t word = record["Mode"];
    record["Mode"] = (word & kUserModeBits) | bits;
}

// The child of choice i: by position, or by the module's key.
CVQVar ChoiceNode(const CVQVar& list, const Choice& c, int32_t i) {
    return c.byKey ? list[Key(c.module)] : list[i];
}

template <size_t N>
void WriteSteps(const CVQVar& record, const Choice (&choices)[N]) {
    for (size_t i = 0; i < N; ++i)
        ChoiceNode(record["Steps"], choices[i], static_cast<int32_t>(i)).SetDefault(Key(choices[i].module));
}

// Modules, Values and Names; forced writes where the software decides.
template <size_t N>
void WriteChoices(const CVQVar& record, const Choice (&choices)[N], bool forceModules) {
    for (size_t n = 0; n < N; ++n) {
        const Choice& c = choices[n];
        const int32_t i = static_cast<int32_t>(n);
        const int32_t value = Key(c.valueName ? c.valueName : c.module);
        if (forceModules) {
            ChoiceNode(record["Modules"], c, i) = c.module;
            ChoiceNode(record["Values"], c, i) = value;
        } else {
            ChoiceNode(record["Modules"], c, i).SetDefault(c.module);
            ChoiceNode(record["Values"], c, i).SetDefault(value);
        }
        ChoiceNode(record["Names"], c, i).SetDefault(c.name);
    }
}

// Stage records whose first step entry carries a key are of an older layout.
void DropKeyedSteps(const CVQVar& record) {
    if (record["Steps"][0].GetID() != 0) record["Steps"].Remove(1);
}

void WriteInstrument(CVQStatus* ctx) {
    const CVQVar r = Record(ctx, "Instrument");
    WriteSteps(r, kInstruments);
    WriteIdentity(r, "Instrument");
    WriteMode(r, kInstrumentMode);
    r["Type"].SetDefault(0.0);
    WriteChoices(r, kInstruments, false);
    r["Skip"] &= ~0x60;
    // The fifth instrument's module follows the software.
    r["Values"][5] = Key("VQVessarZelt");
    r["Modules"][5] = "VQVessarZelt";
    r["Steps"][5] = Key("VQVessarZelt");
}

void WriteDetector(CVQStatus* ctx) {
    const CVQVar r = Record(ctx, "Detector");
    if (SameText(r["Names"][4].GetString().c_str(), "Tricen CCD")) r["Names"].Remove(1);
    r["Doubler"] = "DetPath";
    WriteIdentity(r, "Detector");
    WriteMode(r, kDetectorMode);
    r["Type"].SetDefault(0.0);
    WriteChoices(r, kDetectors, false);
    r["Skip"].SetDefault(-2);
}

void WriteAccessory(CVQStatus* ctx) {
    const CVQVar r = Record(ctx, "Accessory");
    WriteIdentity(r, "Accessory");
    WriteMode(r, kAccessoryMode);
    r["Type"].SetDefault(0.0);
    WriteChoices(r, kAccessories, true);
    r["Skip"].SetDefault(-5);
}

template <size_t N>
void WriteStage(CVQStatus* ctx, const char* name, int32_t mode, const Choice (&choices)[N],
                const char* doubler) {
    const CVQVar r = Record(ctx, name);
    DropKeyedSteps(r);
    WriteSteps(r, choices);
    WriteIdentity(r, name);
    WriteMode(r, mode);
    r["Type"].SetDefault(0.0);
    WriteChoices(r, choices, false);
    if (doubler) r["Doubler"] = doubler;
    r["Skip"].SetDefault(-1);
}

void WriteObjective(CVQStatus* ctx) {
    const CVQVar r = Record(ctx, "Objective");
    WriteIdentity(r, "Objective");
    WriteMode(r, kObjectiveMode);
    r["Type"].SetDefault(0.0);
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(kObjectives)); ++i) {
        r["Values"][i].SetDefault(kObjectives[i].magnification);
        r["Names"][i].SetDefault(kObjectives[i].name);
        r["NAs"][i].SetDefault(kObjectives[i].aperture);
    }
}

}  // namespace

void WriteSelectorRecords(CVQStatus* ctx) {
    WriteInstrument(ctx);
    WriteDetector(ctx);
    WriteAccessory(ctx);
    WriteStage(ctx, "StageXY", kStageXYMode, kStagesXY, "StageXYPath");
    WriteStage(ctx, "StageZ", kStageZMode, kStagesZ, nullptr);
    // Stage records of the first layout hide the fourth choice of both.
    const CVQVar xy = Record(ctx, "StageXY"), z = Record(ctx, "StageZ");
    if (static_cast<int32_t>(xy["Ver"]) <= 1 && static_cast<int32_t>(z["Ver"]) <= 1) {
        xy["Skip"] |= 8;
        z["Skip"] |= 8;
    }
    WriteObjective(ctx);
    Motors(ctx)["DetectorPMT"][OwnKey()].Remove(1);
}

int32_t SelectMotorChoice(int32_t motorKey, int32_t entry, CVQStatus* ctx) {
    const CVQVar record = SelectedRecord(ctx, motorKey);
    if (!(static_cast<int32_t>(record["Mode"]) & VQMM_ENTRY_MODULES)) return 0;
    const char* motor = VQKeyAsText(static_cast<uint32_t>(motorKey));
    const bool hidden = (static_cast<uint32_t>(static_cast<int32_t>(record["Skip"])) >> (entry & 31)) & 1;
    if (hidden)
        Root()->MoveStage(motor, 0.0, ctx, 0x1002, nullptr, 0, 0, 0);
    else
        Root()->MoveStage(motor, entry, ctx, 0x1003, nullptr, 0, 0, 0);
    return 0;
}

int32_t CVQManager::SetMotor(void*, int32_t motorKey, int32_t entry, CVQStatus* ctx) {
    const bool xy = motorKey == Key("StageXY");
    if (xy || motorKey == Key("StageZ")) {
        Motors(ctx)[motorKey][OwnKey()]["Ver"] = 2;
        UpdateStageAxes(ctx);
    }
    SelectMotorChoice(motorKey, entry, ctx);
    if (xy) SelectMotorChoice(Key("StageZ"), MotorKeyPosition("StageZ", ctx, VQMF_ENTRY_INDEX), ctx);
    return 0;
}

int32_t CloseLaserShutter(CVQStatus* ctx) {
    Root()->MoveStage("LaserShutter", 0.0, ctx, 0x400800, nullptr, 0, 0, 0);
    return 0;
}

int32_t CVQManager::Setup(void*, int32_t p1, int32_t selectorKey, CVQStatus* ctx) {
    if (p1 != 0 && p1 != 1) return 0;
    Cfg(ctx)["Common"]["MotorPos"]["Laser"]["Side"]["Skip"].Remove(1);
    const double target = OwnParams(ctx)["Setup"][selectorKey];
    const char* motor = VQKeyAsText(static_cast<uint32_t>(selectorKey));
    Root()->MoveStage(motor, target, ctx, p1 == 0 ? 0x1102 : 0x1100, nullptr, 0, 0, 0);
    return 0;
}

int32_t PruneModuleMotors(CVQStatus* ctx) {
    const CVQVar motors = Motors(ctx);
    // With no instrument named, every instrument's records would go: so also
    // when the position names no device node (its key would read as 0), and
    // when it is a place in the device list rather than a module's key (a
    // silent motor's 0 would name the first device).
    const int32_t selected = MotorKeyPosition("Instrument", ctx);
    if (selected == kNoPosition || (selected >= 0 && selected < VQ_FIRST_KEY)) return 0;
    const CVQVar device = Devices(ctx)[selected];
    if (!device.Exists()) return 0;
    const int32_t instrument = device.GetID();
    for (int32_t p = 0; p < motors.GetSize();) {
        const CVQVar motor = motors[p];
        for (int32_t q = 0; q < motor.GetSize();) {
            const CVQVar record = motor[q];
            const int32_t mode = record["Mode"];
            if ((mode & 0x20) && !(mode & 0x2000000) && record.GetID() != instrument)
                record.Remove(1);
            else
                ++q;
        }
        if (motor.GetSize() == 0)
            motor.Remove(1);
        else
            ++p;
    }
    return 0;
}

}  // namespace service
