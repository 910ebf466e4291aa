// The configuration pages of the compact microscope: the fan set points, the
// inverted laser shutters and their delay, the third camera's Raman mode,
// the extra density filter (its combined filter table is kept in line at
// every build) with the button that restores the default tables, the debug
// move of any motor, and the boards section of the link.

#include <cmath>
#include <cstdio>
#include <string>

#include "modules/acquisition/shared/panel_frame.h"
#include "modules/acquisition/shared/sorvex/sorvex_boards_panel.h"
#include "quintar.h"
#include "sdk/vq_widget_kinds.h"

namespace {

// Declares the configuration pages and keeps the combined filter table that they offer. Most
// widgets only write their configuration node, and MotorHook or a later build of the pages picks
// the value up; the debug widgets and the defaults button run commands. BuildExtraFilterTable runs
// while the pages are built and switches the Filter record between the base wheel's table and the
// combined one, setting the latter aside while the extra filter is out.
constexpr uint32_t kDisabled = 0x100;

// Leaves the frame open: each caller ends it with one Close, after closing any Grid opened inside
// it.
void Frame(CVQPanelWriter& panel, const char* title, int32_t value) {
    OpenPanelFrame(panel, {title, 0x80400, 0x10010400, 0x88000, value}, panel.Ctx());
}

// Optical density of a transmission in percent: 100 gives 0, 10 gives 1. Zero and negative values
// come back unchanged, so no logarithm is taken of them.
double Density(double transmission) {
    return transmission > 0 ? std::log10(100.0 / transmission) : transmission;
}

}  // namespace

// Every base filter alone and with the extra filter in the beam, by falling
// transmission: the codes 10 k + j tell the motor hook both wheels.
void CVQInstrument::BuildExtraFilterTable(CVQStatus* ctx) {
    // Works on three tables: FilterV holds the base wheel, Filter the one offered to the user, and
    // kept the combined table while it is set aside.
    const CVQVar filterV = Motor(ctx, "FilterV");
    const CVQVar filter = Motor(ctx, "Filter");
    const CVQVar kept = CurrentRoot(ctx)["Locals"][Key()]["Temp"]["Filter"];
    const bool inUse = !(static_cast<int32_t>(filterV["Mode"]) & 1);
    if (!inUse) {
        // Different lengths mean that Filter still holds the combined table, say 4 entries against
        // 2 base ones. Once the base lists are copied in, the lengths agree and later builds leave
        // the kept table alone instead of overwriting it.
        if (filterV["Values"].GetSize() != filter["Values"].GetSize()) {
            kept.CopyFrom(filter);
            for (const char* list : {"Values", "Steps", "Names"}) filter[list].CopyFrom(filterV[list]);
        }
        return;
    }
    // Taking the extra filter in again restores the kept table, including names the user changed,
    // and then drops the copy.
    if (kept.Exists()) {
        filter.CopyFrom(kept);
        kept.Remove(1);
    }
    const int32_t n = filterV["Values"].GetSize();
    if (n == 0) return;
    filterV["ExtraF"].SetDefault(0.5);
    const double e = filterV["ExtraF"];
    // Holds the ExtraF value the table was last built with. While it equals the present one the
    // table is not rebuilt, so edited names survive; a change of ExtraF alone triggers a new
    // build.
    const CVQVar built = filterV[kExtraFilterBuilt];
    // A missing value reads 0, as every missing number does.
    if (static_cast<double>(built) == e) return;
    built = e;
    int32_t size = 0;
    for (int32_t k = 0; k < 2; ++k) {
        for (int32_t j = 0; j < n; ++j) {
            const double d = Density(filterV["Values"][j]);
            const double x = k == 0 ? 0.0 : Density(filterV["ExtraF"]);
            // Densities add where filters stack: a 50 % base with a 30 % extra filter gives 0.301
            // + 0.523, which is 15 %.
            const double t = 100.0 / std::pow(10.0, d + x);
            // Finds the first entry with a smaller transmission. Equal ones are passed over, so a
            // combined filter comes after a base filter of the same value. Only the size entries
            // written in this build are compared, never leftovers of the former table.
            int32_t p = 0;
            while (p < size && !(static_cast<double>(filter["Values"][p]) < t)) ++p;
            // Runs from the end down, so that each entry is copied before its place is
            // overwritten.
            for (int32_t i = size - 1; i >= p; --i) {
                filter["Values"][i + 1] = static_cast<double>(filter["Values"][i]);
                filter["Steps"][i + 1] = static_cast<int32_t>(filter["Steps"][i]);
                const std::string name = filter["Names"][i].GetString().c_str();
                filter["Names"][i + 1] = name.c_str();
            }
            char text[32];
            std::snprintf(text, sizeof text, "%g %%", t);
            filter["Values"][p] = t;
            filter["Names"][p] = text;
            // The code MotorHook takes apart with % 10 and / 10: 12 is base filter 2 with the
            // extra filter in. It needs base indexes from 0 to 9.
            filter["Steps"][p] = 10 * k + j;
            ++size;
        }
    }
    // Entries of a longer former table would offer filters that are no longer there.
    for (const char* list : {"Values", "Steps", "Names"})
        for (int32_t i = filter[list].GetSize() - 1; i >= size; --i) filter[list][i].Remove(1);
}

// Bound to the target edit and both debug buttons; object is the instrument. Motor name and target
// are read from the parameters at the time of the call, and the answer is 0 whatever the move
// returned.
int32_t CVQInstrument::Debug(void* object, int32_t p1, int32_t, CVQStatus* ctx) {
    auto& self = *static_cast<CVQInstrument*>(object);
    const CVQVar par = QuintarModule().Params(ctx);
    const std::string motor = par["MDebug"].GetString().c_str();
    const double target = par["PDebug"];
    // Bit 0 makes the target a step count, so 300 takes the laser to step 300. From the "Init"
    // button p1 also carries VQB_MOTOR_INIT.
    self.Root()->MoveStage(motor.c_str(), target, ctx, static_cast<uint32_t>(p1) | 1, nullptr, 0, 0, 0);
    return 0;
}

int32_t CVQInstrument::AddConfigPages(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter panel(w, ctx, Key(), this);
    const CVQVar device = Device(ctx);

    Frame(panel, "Temperature", 3);
    const CVQVar tempMode = device["TempMode"];
    for (int32_t fan = 0; fan < 2; ++fan) {
        // One bit per fan: TempMode 1 enables the first set point and greys the second. The check
        // boxes stay enabled, so a fan can be taken into use again.
        const bool on = (static_cast<int32_t>(tempMode) >> fan) & 1;
        panel.Label(fan == 0 ? "Fan 1" : "Fan 2", on ? 0 : kDisabled);
        const CVQVar point = device["Temperature"][fan];
        panel.Add(VQW_KIND_EDIT, nullptr, &point, 0x8000000 | (on ? 0 : kDisabled), 4);
        panel.NoCommand();
        panel.Add(VQW_KIND_CHECK, nullptr, &tempMode, 0, 1 << fan);
        panel.NoCommand();
    }
    panel.Close();

    Frame(panel, "Laser Delay and Options", 2);
    const CVQVar option = device["Option"];
    panel.Label("Invers Shutter #");
    panel.Grid(594, 0x40000000, 100);
    for (int32_t i = 1; i <= 3; ++i) {
        const std::string text = std::to_string(i);
        // Bits 1 to 3 invert shutters 1 to 3, so Option 4 inverts LaserShutter2. Bit 0 of the same
        // word is the third camera's Raman mode, hence the count from 1.
        panel.Add(VQW_KIND_CHECK, text.c_str(), &option, 0, 1 << i);
        panel.NoCommand();
    }
    panel.Close();
    panel.Label("Delay (ms)");
    const CVQVar delay = Motor(ctx, "LaserShutter")["Delay"];
    panel.Add(VQW_KIND_EDIT, nullptr, &delay, 0x8000000, 4, 1000);
    panel.NoCommand();
    panel.Close();

    Frame(panel, "Specific Modes", 1);
    panel.Add(VQW_KIND_CHECK, "Enable Raman mode for third camera", &option, 0, 1);
    panel.NoCommand();
    panel.Close();

    Frame(panel, "Extra filter", 5);
    // The widgets below only write their nodes, so a new ExtraF or Mode reaches the table at a
    // later build.
    BuildExtraFilterTable(ctx);
    const CVQVar filterV = Motor(ctx, "FilterV");
    const CVQVar modeV = filterV["Mode"];
    const bool unused = static_cast<int32_t>(modeV) & 1;
    panel.Label("Filter", unused ? kDisabled : 0);
    // Repeated here because the table builder returns before its own default when the extra filter
    // is out.
    filterV["ExtraF"].SetDefault(0.5);
    const CVQVar extra = filterV["ExtraF"];
    panel.Add(VQW_KIND_EDIT, nullptr, &extra, 0x8000000 | (unused ? kDisabled : 0), 5);
    panel.NoCommand();
    // The mask is ~1: bit 0 of Mode set means out of use, the opposite sense of the other boxes.
    panel.Add(VQW_KIND_CHECK, nullptr, &modeV, 0, -2);
    panel.NoCommand();
    panel.Add(VQW_KIND_BUTTON, "Set default values");
    // Drops the filter tables of both wheels; WriteQuintarTree fills them again at the next start,
    // which is why a restart is asked for.
    panel.Bind(InitConfig, 1, 0, "&CVQInstrument::InitConfig,GetParam_(1),0");
    panel.Label("(Required KR restart)");
    panel.Close();

    Frame(panel, "Debug", 1);
    panel.Grid(721, 0, 10);
    panel.Label("Motor");
    const CVQVar name = QuintarModule().Params(ctx)["MDebug"];
    name.SetDefault("Filter");
    panel.Add(VQW_KIND_EDIT, nullptr, &name, 0x8000000, 0);
    panel.NoCommand();
    panel.Property(VQWP_NEXT_OPTIONS, 2048);
    const std::string motor = name.GetString().c_str();
    // The path is formed from the name as it stands during this build, so after a change of name
    // the edit shows the former motor until the pages are built again.
    const CVQVar position = ConfigRoot(ctx)["Common"]["MotorPos"][motor.c_str()][Key()];
    panel.Add(VQW_KIND_EDIT, nullptr, &position, 0x8000000, 0);
    panel.NoCommand();
    const CVQVar target = QuintarModule().Params(ctx)["PDebug"];
    panel.Add(VQW_KIND_EDIT, nullptr, &target, 0x8000000, 4);
    panel.Bind(Debug, 0, 0, "&CVQInstrument::Debug,GetParam_(),0");
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Run", "Move motor");
    panel.Bind(Debug, 0, 0, "&CVQInstrument::Debug,GetParam_(0),0");
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0, 0, 0, "Init", "Init motor");
    panel.Bind(Debug, VQB_MOTOR_INIT, 0, "&CVQInstrument::Debug,GetParam_(VQB_MOTOR_INIT),0");
    panel.Close();
    panel.Close();

    const CVQSorvex* boards[] = {&board};
    BuildBoardsPanel(panel, boards, 1, {1176, 1185, 1188, 1192});
    return 0;
}
