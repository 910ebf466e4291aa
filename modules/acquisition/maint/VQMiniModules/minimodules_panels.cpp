// The service panels: each builder reads the tree and declares its widgets;
// every button runs CVQMiniModulesManager::Oper with its command.

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "minimodules.h"
#include "minimodules_templates.h"
#include "platform/os/folders.h"
#include "platform/os/text.h"
#include "sdk/name_key.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_panel.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Tests that the path exists after the path map has translated it, not that it can be read.
bool TemplateOnDisk(const std::string& file) {
    return ::access(kestrola::os::mapPath(file).c_str(), F_OK) == 0;
}
// The current test, exchangeable through SetTemplateTest. TemplateFolder compares it with
// TemplateOnDisk to decide whether a listing may answer instead.
VQTemplateTest g_TemplateTest = TemplateOnDisk;

// The templates of one pass: when the program folder is the install tree (or
// the user's data folder), the names come from the kept listing of the
// templates folder of each tree, as the path map would find them (the user's
// tree first, then the install tree, letters in any case as the map folds
// them, past ASCII too); otherwise each name is tested on its own.
class TemplateFolder {
public:
    // With a replaced test it returns before taking the lock; m_pNames stays null and Has then
    // asks the test for each name. The same null marks a program folder outside the two trees.
    TemplateFolder(const std::string& programFolder, const std::string& relative) {
        if (g_TemplateTest != TemplateOnDisk) return;
        namespace fs = std::filesystem;
        // The statics below are shared by all instances and guarded by this mutex. It is recursive
        // so that a thread can create a second TemplateFolder while its first is alive without
        // blocking itself.
        static std::recursive_mutex mutex;
        static CVQTemplateListing listing;
        // Where the program folder is placed, and the trees to list, for the roots of now.
        static std::string placedProgram;
        static fs::path placedUser, placedInstall;
        static bool ours = false;
        static std::vector<fs::path> bases;
        // Taken before the shared statics are read and kept in a member, so it lasts as long as
        // the object and not just for the constructor.
        m_Lock = std::unique_lock(mutex);
        const fs::path user = kestrola::os::userDataFolder();
        const fs::path install = kestrola::os::installRoot();
        // The comparisons on disk are repeated just when one of the three folders has changed;
        // otherwise the kept answer and list of trees are used.
        if (placedProgram != programFolder || placedUser != user || placedInstall != install) {
            std::error_code ec;
            const fs::path program = kestrola::os::mapPath(programFolder);
            // equivalent() compares the directories the paths lead to, not their spelling. With an
            // error code a missing folder gives false instead of an exception, and the names are
            // then tested one by one.
            ours = fs::equivalent(program, install, ec) || fs::equivalent(program, user, ec);
            bases = {user};
            // Both roots can be the same directory; it is then listed once.
            if (!fs::equivalent(user, install, ec)) bases.push_back(install);
            placedProgram = programFolder;
            placedUser = user;
            placedInstall = install;
        }
        if (!ours) return;
        // Points into the shared listing, which another thread cannot refresh while this object
        // holds the lock.
        m_pNames = &listing.Names(bases, kestrola::os::utf8ToUtf16(relative));
    }
    // A name with a separator cannot match an entry in the listing of a single folder, so it is
    // tested as a path. Other names are folded before the lookup, because the set holds folded
    // names; folder plays no part in that case.
    bool Has(const std::string& folder, const std::string& name) const {
        if (!m_pNames || name.find_first_of("\\/") != std::string::npos)
            return g_TemplateTest(folder + name);
        return m_pNames->count(FoldTemplateName(name)) != 0;
    }

private:
    std::unique_lock<std::recursive_mutex> m_Lock;
    const std::unordered_set<std::string>* m_pNames = nullptr;
};

// The plain function the widgets call; object must be the manager that was given to the Panel,
// since the cast has no check.
int32_t OperProc(void* object, int32_t command, int32_t argument, CVQStatus* ctx) {
    return static_cast<CVQMiniModulesManager*>(object)->Oper(command, argument, ctx);
}

// Spells the command as text, for example
// "&CVQMiniModulesManager::Oper,GetParam_(VQI_PARK_STEP),GetParam_(-50)". An empty argument gives
// "GetParam_()". The text serves as a key; the numbers that reach Oper are bound separately.
std::string CommandText(const char* constant, const char* argument) {
    return std::string("&CVQMiniModulesManager::Oper,GetParam_(") + constant + "),GetParam_(" + argument + ")";
}

class Panel : public CVQPanelWriter {
public:
    Panel(IVQWidger* w, CVQStatus* ctx, CVQMiniModulesManager* manager)
        : CVQPanelWriter(w, ctx, MiniKey(), manager), m_bLeft(SkinMode(ctx) & VQ_SKIN_LEFT_EXPANDERS) {}

    // The frame every panel opens with; the caller closes it with two Close().
    void Frame(const char* key, const char* title) {
        SetCurrentFrame(key);
        const CVQVar word = WidgetWord(Ctx(), key);
        word.SetDefault(0x180400);
        // Three bits of the stored word survive into the frame's flags and the rest is fixed. The
        // default 0x180400 keeps 0x400 and gives 0x188400.
        const uint32_t stored = static_cast<uint32_t>(static_cast<int32_t>(word));
        Add(VQW_KIND_FRAME, title, &word, (stored & 0x10010400u) | 0x188000u, 1, 0);
        Open();
        // The collapse button shares the frame's state word, so both work on the same node. It
        // stands alone in the first group; the second group is left open and receives the panel's
        // content.
        Add(VQW_KIND_COLLAPSE, nullptr, &word, m_bLeft ? 0x80005 : 0x80004, 0, 0, "Plus");
        Close();
        Open();
    }
    // A widget bound to Oper(command, argument) under the key of its command text.
    void Command(int32_t command, int32_t argument, const char* constant, const char* argumentText = "") {
        Bind(OperProc, command, argument, CommandText(constant, argumentText).c_str());
    }
    void Edit(const CVQVar& node, uint32_t flags, int32_t a) {
        Add(VQW_KIND_EDIT, nullptr, &node, flags, a, 0);
        NoCommand();
    }
    // Command comes right after Add because it binds the widget added last.
    void Button(const char* text, uint32_t flags, int32_t command, int32_t argument, const char* constant,
                const char* argumentText = "", const char* tip = nullptr) {
        Add(VQW_KIND_BUTTON, text, nullptr, flags, 0, 0, nullptr, tip);
        Command(command, argument, constant, argumentText);
    }
    // The value that selects this radio is also the argument of its command, so the node and Oper
    // get the same number.
    void Radio(const char* text, const CVQVar& node, int32_t value, int32_t command, const char* constant,
               const char* argumentText) {
        Add(VQW_KIND_RADIO, text, &node, 0, -1, value, nullptr, "");
        Command(command, value, constant, argumentText);
    }
    // A combo box over node with the texts of list as entries.
    void Combo(const CVQVar& node, uint32_t flags, const CVQVar& list) {
        Add(VQW_KIND_COMBO, nullptr, &node, flags, 0, 0);
        NoCommand();
        ComboEntries(list);
    }
    // Opens a group under the widget just added, so it has to follow the combo it fills, with no
    // other widget between them. An empty list gives an empty group.
    void ComboEntries(const CVQVar& list) {
        Open();
        for (int32_t i = 0; i < list.GetSize(); ++i) {
            Add(VQW_KIND_MENU_ENTRY, list[i].GetString().c_str());
            NoCommand();
        }
        Close();
    }
    void GridOf(int32_t identity, int32_t columns) { Grid(identity, 0, columns, 0); }
    // A grid that takes the identity set before it (or none).
    void PlainGrid(int32_t columns) {
        Add(VQW_KIND_GRID, nullptr, nullptr, 0, columns, 0);
        Open();
    }

private:
    bool m_bLeft;
};

}  // namespace

// A null test restores the look on disk. A TemplateFolder built earlier with a listing goes on
// answering from that listing.
void SetTemplateTest(VQTemplateTest test) { g_TemplateTest = test ? test : TemplateOnDisk; }

// The idle pass runs before the nodes are read for the widgets. The first grid chooses motor,
// increment and unit; the second holds the move buttons, whose handlers read those same nodes from
// the tree, so no value travels with the commands.
int32_t CVQMiniModulesManager::MotorScanGUI(IVQWidger* w, CVQStatus* ctx) {
    OnIdle(0, 0, ctx);
    Panel p(w, ctx, this);
    const CVQVar setup = Setup(ctx);
    p.Frame("MotorScan", "Motor Scan");
    p.GridOf(629, 4);
    const CVQVar selected = setup["SELECTED_MOTOR"];
    p.Add(VQW_KIND_COMBO, nullptr, &selected, 0x8000001, 0, 0);
    p.Command(VQI_SCRIPT_ONSELECTMOTOR, 0, "VQI_SCRIPT_ONSELECTMOTOR");
    // The motor names come from the tree, while the two units further down are fixed texts.
    p.ComboEntries(setup["MOTOR_LIST"]);
    p.Label("Incr.");
    const CVQVar increment = setup["MotorIncrement"];
    increment.SetDefault(0);
    p.Edit(increment, 0x8000000, 5);
    p.Size(4, 0);
    const CVQVar units = setup["MOTOR_UNIT"];
    p.Add(VQW_KIND_COMBO, nullptr, &units, 0x8000000, 0, 0);
    p.NoCommand();
    p.Open();
    for (const char* entry : {"Value", "Step"}) {
        p.Add(VQW_KIND_MENU_ENTRY, entry);
        p.NoCommand();
    }
    p.Close();
    p.Close();
    p.GridOf(648, 5);
    p.Button("<<", 1, VQI_FBW, 0, "VQI_FBW");
    p.Button("<", 1, VQI_BW, 0, "VQI_BW");
    const CVQVar position = setup["MotorPosition"];
    position.SetDefault(0);
    // This field carries a command, unlike the increment: entering a value runs MoveToPosition on
    // the node just written.
    p.Add(VQW_KIND_EDIT, nullptr, &position, 0x8000001, 5, 0);
    p.Command(VQI_MOVE_TO_POS, 0, "VQI_MOVE_TO_POS");
    p.Button(">", 1, VQI_FW, 0, "VQI_FW");
    p.Button(">>", 1, VQI_FFW, 0, "VQI_FFW");
    p.Close();
    p.Close();
    return 0;
}

// Built for instruments whose name begins with "Quintar" in any letter case: "QUINTAR 2" passes,
// "Quint" does not. The idle pass has run by then for other instruments too.
int32_t CVQMiniModulesManager::ParkMotorsGUI(IVQWidger* w, CVQStatus* ctx) {
    OnIdle(0, 0, ctx);
    const std::string name = InstrumentName(ctx);
    if (name.size() < 7 || !EqualsNoCase(name.substr(0, 7), "Quintar")) return 0;
    Panel p(w, ctx, this);
    const CVQVar setup = Setup(ctx);
    p.Frame("ParkMotors", "Park motors");
    p.GridOf(553, 1);
    const CVQVar selected = setup["SELECTED_PARK_MOTOR"];
    p.Add(VQW_KIND_COMBO, nullptr, &selected, 0x8000001, 0, 0);
    p.Command(VQI_SCRIPT_ONSELECTMOTOR, 0, "VQI_SCRIPT_ONSELECTMOTOR");
    p.ComboEntries(setup["PARK_MOTOR_LIST"]);
    p.Close();
    p.GridOf(572, 5);
    // The distance in steps is the command's argument and goes straight into ParkStep, so a new
    // step size needs a change here alone, in both the number and its text.
    p.Button("<<", 0x41, VQI_PARK_STEP, -50, "VQI_PARK_STEP", "-50");
    p.Button("<", 0x41, VQI_PARK_STEP, -10, "VQI_PARK_STEP", "-10");
    const CVQVar position = setup["ParkMotorPosition"];
    position.SetDefault(0);
    p.Add(VQW_KIND_EDIT, nullptr, &position, 0x8000141, 4, 0);
    p.Command(VQI_MOVE_TO_PARK_POS, 0, "VQI_MOVE_TO_PARK_POS");
    p.Button(">", 0x41, VQI_PARK_STEP, 10, "VQI_PARK_STEP", "10");
    p.Button(">>", 0x41, VQI_PARK_STEP, 50, "VQI_PARK_STEP", "50");
    p.Close();
    p.Button("Set park position", 0x41, VQI_PARK_VALIDATE, 0, "VQI_PARK_VALIDATE");
    p.GridOf(581, 2);
    const CVQVar list = setup["PARK_MOTOR_LIST"];
    // One row for each park entry, editing the very node that ParkMotors reads. A value typed here
    // replaces the park position without the question that ParkValidate asks.
    for (int32_t j = 0; j < list.GetSize(); ++j) {
        const std::string entry = list[j].GetString().c_str();
        p.Label(entry.c_str());
        p.Edit(setup["ParkMotor"][entry.c_str()], 0x8000100, 4);
    }
    p.Close();
    p.Button("Park Motors", 0x41, VQI_PARK_MOTORS, 0, "VQI_PARK_MOTORS", "", "Park motors");
    p.Close();
    return 0;
}

// Appears when bit 0 of Mode is clear for Edge42 and Edge41 and set for EdgeCut and Measurement.
// The tests come before the motor is read, so elsewhere Edge42 is not queried.
int32_t CVQMiniModulesManager::EdgeAngleGUI(IVQWidger* w, CVQStatus* ctx) {
    if (MotorMode(ctx, "Edge42") & 1) return 0;
    if (MotorMode(ctx, "Edge41") & 1) return 0;
    if (!(MotorMode(ctx, "EdgeCut") & 1)) return 0;
    if (!(MotorMode(ctx, "Measurement") & 1)) return 0;
    const CVQVar setup = Setup(ctx);
    const double e = MotorAt("Edge42", ctx, VQMF_STEPS);
    // The member remembers the last reading. The field is overwritten just when the motor reports
    // something new, so a differing value in the field survives a rebuild while the motor stands
    // still. The comparison is exact, as both sides come from the same reading.
    if (e != edgeAnglePosition) {
        setup["EdgeAnglePosition"] = e;
        edgeAnglePosition = e;
    }
    Panel p(w, ctx, this);
    p.Frame("EdgeAngle", "Edge angle");
    p.GridOf(608, 6);
    p.Button("<", 1, VQI_EDGE_ANGLE_BW, 0, "VQI_EDGE_ANGLE_BW");
    const CVQVar position = setup["EdgeAnglePosition"];
    position.SetDefault(0);
    p.Add(VQW_KIND_EDIT, nullptr, &position, 0x8000001, 4, 0);
    p.Command(VQI_MOVE_TO_EDGE_ANGLE_POS, 0, "VQI_MOVE_TO_EDGE_ANGLE_POS");
    p.Button(">", 1, VQI_EDGE_ANGLE_FW, 0, "VQI_EDGE_ANGLE_FW");
    p.Label("Inc.");
    const CVQVar increment = setup["EdgeAngleInc"];
    // The default makes the arrow buttons move by one step until the user enters another
    // increment.
    increment.SetDefault(1);
    p.Edit(increment, 0x8000001, 4);
    p.Close();
    p.Button("Save", 1, VQI_EDGE_ANGLE_SAVE, 0, "VQI_EDGE_ANGLE_SAVE");
    p.Close();
    return 0;
}

// Left out when bit 0 of the Premono motor's Mode is set. Each radio writes ScaleReference and
// passes the same 0 or 1 to VQI_SPECTRO_SCALE, which forwards it to the root's application flags.
int32_t CVQMiniModulesManager::PremonoScaleGUI(IVQWidger* w, CVQStatus* ctx) {
    if (MotorMode(ctx, "Premono") & 1) return 0;
    Panel p(w, ctx, this);
    p.Frame("PremonoScale", "Spectro/ForeMono Scale");
    p.Label("Scale reference");
    p.GridOf(362, 2);
    const CVQVar reference = OwnParams(ctx)["ScaleReference"];
    p.Radio("Spectro", reference, 0, VQI_SPECTRO_SCALE, "VQI_SPECTRO_SCALE", "0");
    p.Radio("ForeMono", reference, 1, VQI_SPECTRO_SCALE, "VQI_SPECTRO_SCALE", "1");
    p.Close();
    p.Close();
    return 0;
}

namespace {

// Shared by both halves of the calibration panel. argument must be 0 for the spectrometer or 1 for
// the premonochromator, since Offset and VQI_ZERO ignore anything else. offset has to be the node
// that Offset changes for that argument, or the field would not follow the arrows.
void OffsetRows(Panel& p, int32_t argument, const CVQVar& offset) {
    const char* text = argument == 0 ? "" : "1";
    p.PlainGrid(5);
    p.Label("Offset shift");
    p.Button("<", 1, VQI_OFFSET_BW, argument, "VQI_OFFSET_BW", text);
    p.Edit(offset, 0x8000001, 4);
    p.Size(4, 0);
    p.Button(">", 1, VQI_OFFSET_FW, argument, "VQI_OFFSET_FW", text);
    p.Button("Zero", 1, VQI_ZERO, argument, "VQI_ZERO", text);
    p.Close();
}

// The field is tied directly to the coefficient given, so an edit takes effect without the Apply
// step and the half-percent question of ApplyCoeff.
void CoefficientRows(Panel& p, const CVQVar& coefficient) {
    p.PlainGrid(2);
    p.Label("Coeff");
    p.Edit(coefficient, 0x8000001, 5);
    p.Close();
}

}  // namespace

// On a V58000 the outer frame holds two inner ones, spectrometer and premonochromator; on other
// instruments the spectrometer rows stand directly in the outer frame. Coefficients are added in
// service mode. Each inner frame needs its own Close(), hence the extra ones under v58.
int32_t CVQMiniModulesManager::OffsetKoeffGUI(IVQWidger* w, CVQStatus* ctx) {
    const std::string name = InstrumentName(ctx);
    const bool v58 = EqualsNoCase(name, "V58000");
    const bool service = ServiceMode(ctx);
    Panel p(w, ctx, this);
    p.Frame("InstrumentCalibration", "Instrument calibration");
    if (v58) p.Frame("InstrumentCalibrationSpectro", "Spectro");
    // Set before the rows because PlainGrid takes up the identity that was set last.
    p.Identity(429);
    OffsetRows(p, 0, InstrumentDevice(ctx)["Df"][Grating(ctx)]);
    if (service) {
        p.Identity(440);
        CoefficientRows(p, InstrumentDevice(ctx)["Af"][Grating(ctx)]);
    }
    if (v58) {
        p.Close();
        p.Frame("InstrumentCalibrationForeMono", "ForeMono");
        // The premonochromator's values hang under the instrument's parameters and follow
        // MonoGrating, not the spectrometer's Grating.
        const CVQVar premono = Parameters(ctx)["Params"]["VQV58000"];
        p.Identity(455);
        OffsetRows(p, 1, premono["PremonoShift"][MonoGrating(ctx)]);
        if (service) {
            p.Identity(466);
            CoefficientRows(p, premono["PremonoCoeff"][MonoGrating(ctx)]);
        }
        p.Close();
    }
    p.Close();
    return 0;
}

// Opens no frame of its own, so its grids land in whatever group is open in the caller. The
// coefficient is edited in a temporary node and reaches the instrument through Apply.
int32_t CVQMiniModulesManager::SafeOffsetKoeffGUI(IVQWidger* w, CVQStatus* ctx) {
    const std::string name = InstrumentName(ctx);
    Panel p(w, ctx, this);
    p.Identity(380);
    p.PlainGrid(5);
    p.Label("Offset shift");
    p.Button("<", 1, VQI_OFFSET_BW, 0, "VQI_OFFSET_BW");
    p.Edit(InstrumentDevice(ctx)["Df"][Grating(ctx)], 0x8000001, 4);
    p.Size(4, 0);
    p.Button(">", 1, VQI_OFFSET_FW, 0, "VQI_OFFSET_FW");
    p.Button("Zero", 1, VQI_ZERO, 0, "VQI_ZERO", "", "Move spectro to zero order");
    p.Close();
    // The whole name has to match here, not just its beginning. The offset grid is already closed,
    // so the early return leaves no group open.
    if (EqualsNoCase(name, "Quintar")) return 0;
    p.GridOf(391, 3);
    // The edit field follows the instrument's value whenever that changed.
    const CVQVar own = OwnParams(ctx);
    const double c = InstrumentDevice(ctx)["Af"][Grating(ctx)];
    const double b = own["BckCoeff"];
    // BckCoeff is the instrument value last taken over. If Af goes from 2.0 to 2.1, the backup
    // still says 2.0 and both nodes become 2.1. A typed 2.2 with Af unchanged passes the
    // comparison and stays in the field until it is applied.
    if (c != b) {
        own["tmpCoeff"] = static_cast<double>(InstrumentDevice(ctx)["Af"][Grating(ctx)]);
        own["BckCoeff"] = static_cast<double>(InstrumentDevice(ctx)["Af"][Grating(ctx)]);
    }
    p.Label("Coeff");
    p.Edit(own["tmpCoeff"], 0x8000001, 5);
    p.Button("Apply", 1, VQI_APPLY_COEFF, 0, "VQI_APPLY_COEFF");
    p.Close();
    return 0;
}

// Lists the lasers with their confocal settings and a button to make or update the alignment
// template. The root is used untested, so it must exist before this panel is built.
int32_t CVQMiniModulesManager::LaserConfocalityGUI(IVQWidger* w, CVQStatus* ctx) {
    IVQRoot* root = MiniRoot();
    char16_t folder[1024] = {};
    root->RootCall(VQR_GET_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
    const std::string programFolder = kestrola::os::utf16ToUtf8(folder);
    const char* relative = "Parameters\\Acquisition\\Templates\\";
    // Lives to the end of the function: the shared listing stays locked and unchanged for all
    // rows.
    const TemplateFolder templates(programFolder, relative);
    Panel p(w, ctx, this);
    p.Frame("LaserConfocality", "Laser confocality");
    p.GridOf(718, 5);
    const char* headers[5] = {"Laser", "Conf", "Obj.", "ND", "Tpl"};
    const char* tips[5] = {nullptr, "Confocality(%)", "Objective", "Density filter", "Templates"};
    for (int32_t i = 0; i < 5; ++i) p.Add(VQW_KIND_SMALL_LABEL, headers[i], nullptr, 0, 0, 0, nullptr, tips[i]);
    const CVQVar laser = MotorEntry(ctx, "Laser");
    // Two masks are joined, so a laser is hidden if either has its bit. A combined value of 5
    // hides lasers 0 and 2.
    const uint32_t skip = static_cast<uint32_t>(static_cast<int32_t>(laser["Skip"]) |
                                                static_cast<int32_t>(Settings(ctx)["Common"]["MotorPos"]["Laser"]["Side"]["Skip"]));
    for (int32_t i = 0; i < laser["Names"].GetSize(); ++i) {
        // A shift by 32 or more is undefined for a 32-bit value. From index 32 on the bit is 0,
        // and such a laser is shown whatever the masks say.
        const uint32_t bit = i < 32 ? (1u << i) : 0u;
        if (bit & skip) continue;
        const std::string name = laser["Names"][i].GetString().c_str();
        p.Label(name.c_str());
        p.Edit(laser["Confo"][i], 0x8000000, 5);
        p.Size(4, 0);
        // The choices are the names of the Objective motor, and below of the Filter motor, so
        // these lists follow the instrument's configuration.
        p.Combo(laser["ConfoObj"][i], 0x8000001, MotorEntry(ctx, "Objective")["Names"]);
        p.Combo(laser["ConfoDensity"][i], 0x8000001, MotorEntry(ctx, "Filter")["Names"]);
        // The file's name as the template command makes it: the narrow name widened.
        const std::string leaf = kestrola::os::utf16ToUtf8(kestrola::os::cp1252ToUtf16(name));
        // Must name the same file that CreateConfoTemplate writes. The answer changes the icon and
        // the tip; the command is the same in both cases.
        const bool present = templates.Has(programFolder + relative, "AutoAlignment_Laser_" + leaf + ".ini");
        p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x30, 0, 0, present ? "UPDATE_AA_TEMPLATE" : "CREATE_AA_TEMPLATE",
              present ? "Update auto alignment template" : "Create auto alignment template");
        // The bound number is the index in the full list, not the row on screen, so it stays right
        // when lasers before it are skipped. The key text has the letter i in every row.
        p.Bind(OperProc, VQI_CREATE_CONFO_TEMPLATE, i,
               CommandText("VQI_CREATE_CONFO_TEMPLATE", "i").c_str());
    }
    p.Close();
    p.Label("Instrument configuration");
    p.GridOf(772, 2);
    // These radios send the same command as PremonoScaleGUI, and so reach the same application
    // flag, but keep their choice in a node of their own.
    p.Radio("Vis", InstrumentDevice(ctx)["InstrumentUVVisNIR"], 0, VQI_SPECTRO_SCALE, "VQI_SPECTRO_SCALE", "0");
    p.Radio("UV-NIR / Vis-NIR", InstrumentDevice(ctx)["InstrumentUVVisNIR"], 1, VQI_SPECTRO_SCALE,
            "VQI_SPECTRO_SCALE", "1");
    p.Close();
    p.Close();
    return 0;
}

// Serves as diode panel or as plain shutter panel, depending on bit 0 of the Diode motor's Mode.
// The two shutter radios are present in both forms.
int32_t CVQMiniModulesManager::DiodeGUI(IVQWidger* w, CVQStatus* ctx) {
    const bool diode = !(MotorMode(ctx, "Diode", 1) & 1);
    const bool noSwitches = (MotorMode(ctx, "Diode", 0) & 4) != 0;
    Panel p(w, ctx, this);
    p.Frame("Diode", diode ? "Diode" : "Shutter");
    if (diode) {
        p.Button("Move to diode position", 1, VQI_ACQ_GO_TO_DIODE, 0, "VQI_ACQ_GO_TO_DIODE");
        p.Button("Set diode position", 1, VQI_ACQ_SET_DIODE, 0, "VQI_ACQ_SET_DIODE");
    }
    p.GridOf(678, 2);
    const CVQVar own = OwnParams(ctx);
    // Bit 2 of Mode takes away the on and off radios while the two position buttons remain.
    if (diode && !noSwitches) {
        p.Radio("Diode Off", own["DiodeOnOff"], 0, VQI_ACQ_DIODE, "VQI_ACQ_DIODE", "0");
        p.Radio("Diode On", own["DiodeOnOff"], 1, VQI_ACQ_DIODE, "VQI_ACQ_DIODE", "1");
    }
    // The argument is the state shown, 0 closed and 1 opened; Oper inverts it for the detector's
    // Mode.
    p.Radio("Shutter closed", own["ShutterOnOff"], 0, VQI_ACQ_SHUTTER, "VQI_ACQ_SHUTTER", "0");
    p.Radio("Shutter opened", own["ShutterOnOff"], 1, VQI_ACQ_SHUTTER, "VQI_ACQ_SHUTTER", "1");
    p.Close();
    p.Close();
    return 0;
}

// Offered on the two instruments for which DisableLaser() does something; on others the box would
// have no effect.
int32_t CVQMiniModulesManager::ServiceOptionsGUI(IVQWidger* w, CVQStatus* ctx) {
    if (Instrument(ctx) != static_cast<int32_t>(GetHash("VQQuintar")) &&
        Instrument(ctx) != static_cast<int32_t>(GetHash("VQVessarZelt")))
        return 0;
    Panel p(w, ctx, this);
    p.Frame("ServiceOptions", "Service options");
    p.GridOf(488, 3);
    const CVQVar disable = OwnParams(ctx)["DisableLaser"];
    disable.SetDefault(0);
    p.Label("Show Edges motor");
    // The box writes DisableLaser, and its command then makes DisableLaser() add or remove the
    // ServiceEdges entry to match. LaserGuard sets the same node for a while and leaves it alone
    // if the user has ticked the box.
    p.Add(VQW_KIND_CHECK, "", &disable, 0, 1, 0, nullptr, "");
    p.Command(VQI_DISABLE_LASER, 0, "VQI_DISABLE_LASER");
    // The button moves ServiceEdges, an entry that is there while the flag is 1, so it is shown in
    // that state alone.
    if (static_cast<int32_t>(disable) == 1) p.Button("Init", 0, VQI_INIT_EDGES, 0, "VQI_INIT_EDGES");
    p.Close();
    p.Close();
    return 0;
}

int32_t CVQMiniModulesManager::NormalizeProfileGUI(IVQWidger* w, CVQStatus* ctx) {
    // Without a map the id is -1, no data exists under it, and the panel is left out.
    const int32_t id = Current(ctx)["ActDataType"]["Map"].Get(-1);
    if (!Current(ctx)["Datas"][id].Exists()) return 0;
    Panel p(w, ctx, this);
    p.Frame("NormalizeProfile", "Normalize Profile");
    p.GridOf(510, 3);
    const CVQVar value = OwnParams(ctx)["CursorValue"];
    // Gives the command a value even if the user never edits the field: Oper reads this same node
    // when the button is pressed.
    value.SetDefault(100.0);
    p.Label("Cursor Value");
    p.Edit(value, 0x8000000, 5);
    p.Add(VQW_KIND_IMAGE, nullptr, nullptr, 1, 0, 0, "Run", "Normalize Profile");
    p.Command(VQI_NORMALIZE_PROFILE, 0, "VQI_NORMALIZE_PROFILE", "0");
    p.Close();
    p.Close();
    return 0;
}

// Three values without commands: the widgets edit the IntensityValues nodes, and nothing is run
// from here.
int32_t CVQMiniModulesManager::SpectrumIntensitiesGUI(IVQWidger* w, CVQStatus* ctx) {
    Panel p(w, ctx, this);
    p.Frame("SpectrumIntensities", "Spectrum intensities");
    p.GridOf(527, 3);
    const CVQVar values = OwnParams(ctx)["IntensityValues"];
    const CVQVar info = Current(ctx)["Info"];
    p.Label("Reference");
    p.Edit(values[0], 0x8000000, 5);
    // The unit is looked up through the index stored beside the list of names, so the label
    // follows the current data. The other two rows are in percent.
    p.Label(info["NameIUnits"][static_cast<int32_t>(info["IndexIUnit"])].GetString().c_str());
    p.Label("2nd spectrum");
    p.Edit(values[1], 0x8000000, 5);
    p.Label("%");
    p.Label("3rd spectrum");
    p.Edit(values[2], 0x8000000, 5);
    p.Label("%");
    p.Close();
    p.Close();
    return 0;
}

// One row per ICS motor with two boxes. They show the stored ICS flags, not the bits of Mode;
// SetIcsFlag brings the two together after asking.
int32_t CVQMiniModulesManager::MotorsICSGUI(IVQWidger* w, CVQStatus* ctx) {
    Panel p(w, ctx, this);
    p.Frame("ICSMotors", "ICS motors");
    p.GridOf(873, 3);
    for (const char* header : {"Motor", "Source", "Response"}) p.Add(VQW_KIND_SMALL_LABEL, header);
    const CVQVar ics = OwnParams(ctx)["ICS"];
    // The nine rows match the range 0 to 8 that SetIcsFlag accepts, so a longer motor table needs
    // a change in both places.
    for (int32_t i = 0; i < 9; ++i) {
        // A motor with bit 0 of Mode set gets no row, yet i still counts it, so the boxes of later
        // rows keep their own flags and motors.
        if (MotorMode(ctx, kIcsMotors[i]) & 1) continue;
        p.Label(MotorEntry(ctx, kIcsMotors[i])["Name"].GetString().c_str());
        const CVQVar source = ics["Source"][i];
        p.Add(VQW_KIND_CHECK, "", &source, 0, 1, 0);
        // The box changes its flag before the command runs, and SetIcsFlag relies on this when it
        // flips the flag back after a refusal.
        p.Command(VQI_SET_SOURCE, i, "VQI_SET_SOURCE", "i");
        const CVQVar response = ics["Response"][i];
        p.Add(VQW_KIND_CHECK, "", &response, 0, 1, 0);
        p.Command(VQI_SET_RESPONSE, i, "VQI_SET_RESPONSE", "i");
    }
    p.Close();
    p.Close();
    return 0;
}
