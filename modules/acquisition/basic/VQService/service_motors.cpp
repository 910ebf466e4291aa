// The motor pages of the configuration menu: the parameter table of the
// listed motors and one folding position table per motor; and the devices
// page with the selectors, the add-in modules and the device modules' own
// configuration.

#include <algorithm>
#include <string>
#include <vector>

#include "modules/acquisition/shared/panel_frame.h"
#include "platform/os/file_name_parts.h"
#include "platform/ui/file_dialog.h"
#include "sdk/vq_codes.h"
#include "service.h"
#include "service_pages.h"

namespace service {

namespace {

// Builds two configuration pages directly from the motor records. ListMotors picks records through
// a filter function; BuildMotorTables turns them into one parameter table and a position table per
// motor, while BuildModulesPage lays out the selectors, the add-in modules and the pages of the
// modules in use. Editors and check boxes are handed nodes of the records themselves, and some
// builders also trim or seed nodes while they draw. Grids and frames nest, so the Close calls have
// to match what was opened, innermost first.
constexpr int32_t kModeOff = 0x1;
constexpr int32_t kModeLogical = 0x4;
// Either bit keeps a motor out of the parameter table, since the filter tests the pair with a
// single &: mode 0x1020 is refused just as 0x28 is.
constexpr int32_t kModeNoParams = 0x8 | 0x1000;
constexpr int32_t kModeOnPage = 0x20;
constexpr int32_t kModeNoPositions = 0x40;
constexpr int32_t kModeLockedSwitch = 0x4000;
constexpr int32_t kModeTrimZero = 0x2000000;
constexpr int32_t kModeNamedList = 0x20000000;

// Index 0, the card, is treated apart from the other five: the parameter loops run from 1 to 5 and
// the column search stops at 6, so a new entry needs those bounds changed too.
struct Column {
    const char* node;
    const char* title;
};
constexpr Column kColumns[] = {{"Card", "Board"}, {"Addr", "Addr"},   {"Speed", "Speed"},
                               {"Accel", "Accel"}, {"Back", "Back"}, {"Bf", "Offset"}};

// The count stays 0 until ParameterTable fills it in on its own copy of the list.
struct ListedMotor {
    int32_t key;
    CVQVar record;
    int32_t present = 0;  // parameters among Addr ... Bf the record has
};

std::string Title(int32_t key, const CVQVar& record) {
    if (key == static_cast<int32_t>(GetHash("LaserShutter"))) return "Laser shutter";
    return record["Name"].GetString().c_str();
}

// Bit 2 of the own ConfigMode wins over everything else: ConfigMode 3 gives false, while
// ConfigMode 0 with CommonMode 2 gives true. A restricted page hides skipped positions and locks
// the boxes that would skip more.
bool Restricted(CVQStatus* ctx) {
    const int32_t c = Devices(ctx)[OwnKey()]["ConfigMode"];
    const int32_t m = Devices(ctx)[MotorDeviceKey("Instrument", ctx)]["CommonMode"];
    if (c & 2) return false;
    return (m & 2) || (c & 1);
}

// The result keeps the order of the motor list. The filter sees the Mode of the selected record,
// and include and exclude are handed to it untouched, so their meaning is the filter's own.
std::vector<ListedMotor> ListMotors(CVQStatus* ctx, bool (*passes)(int32_t, const CVQVar&, int32_t, int32_t),
                                    int32_t include, int32_t exclude) {
    std::vector<ListedMotor> listed;
    const CVQVar motors = Motors(ctx);
    for (int32_t m = 0; m < motors.GetSize(); ++m) {
        const int32_t key = motors[m].GetID();
        const CVQVar record = SelectedRecord(ctx, key);
        if (passes(record["Mode"], record, include, exclude)) listed.push_back({key, record});
    }
    return listed;
}

// At least one bit of a must be set in the mode, so a == 0 lists nothing. The off bit is not
// tested here: a motor that is off keeps its row, where its check box can turn it on again.
bool ParameterFilter(int32_t mode, const CVQVar&, int32_t a, int32_t b) {
    return (mode & kModeOnPage) && !(mode & kModeNoParams) && (mode & a) && !(mode & b);
}
// Unlike the parameter filter, this one drops motors that are off, and also those without stored
// values.
bool PositionFilter(int32_t mode, const CVQVar& record, int32_t a, int32_t b) {
    return record["Values"].GetSize() > 0 && (mode & kModeOnPage) && !(mode & (kModeOff | kModeNoPositions)) &&
           (mode & a) && !(mode & b);
}

// Adds one cell for the name, one per column and one for the check box, which is the width
// ParameterTable gives its grid. Any cell left out would shift the rows that follow.
void ParameterRow(CVQPanelWriter& panel, const ListedMotor& motor, const std::vector<int32_t>& columns) {
    const CVQVar& r = motor.record;
    const uint32_t g = (static_cast<int32_t>(r["Mode"]) & kModeOff) ? VQWF_DISABLED : 0;
    const std::string id = r["ID"].GetString().c_str();
    panel.Add(VQW_KIND_LABEL, Title(motor.key, r).c_str(), nullptr, g, 0, 0, nullptr, id.c_str());
    for (const int32_t c : columns) {
        const CVQVar node = r[kColumns[c].node];
        // The card cell is an editor even where the node does not exist yet; for the other
        // parameters a missing node gives an empty label that holds the place in the grid.
        if (c == 0 || node.Exists()) {
            panel.Add(VQW_KIND_EDIT, nullptr, &node, g | 0x8000000, c == 0 ? 4 : 0);
            panel.NoCommand();
            if (c <= 1) panel.Size(1);
        } else {
            panel.Add(VQW_KIND_LABEL);
        }
    }
    const CVQVar mode = r["Mode"];
    const uint32_t locked = (static_cast<int32_t>(mode) & kModeLockedSwitch) ? VQWF_DISABLED : 0;
    // The bit means off, so its mask is passed complemented, as is done for the Skip bits further
    // down; bits that mean on are passed plain. The box ignores g, otherwise a motor that is off
    // could not be switched on here.
    panel.Add(VQW_KIND_CHECK, nullptr, &mode, locked, ~kModeOff);
    panel.NoCommand();
}

// Takes the list by value because it counts into it and reorders it. For logical motors no column
// is gathered and no header is drawn, which leaves just the name and the check box.
void ParameterTable(CVQPanelWriter& panel, std::vector<ListedMotor> listed, bool logical) {
    bool card = false;
    for (ListedMotor& m : listed) {
        for (int32_t c = 1; c < 6; ++c) m.present += m.record[kColumns[c].node].Exists() ? 1 : 0;
        card = card || m.record["Card"].Exists();
    }
    if (logical) card = false;
    // Puts the fullest records first, so that sparse ones gather in the right half, which may then
    // need fewer columns. The stable sort keeps motors with equal counts in list order.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const ListedMotor& a, const ListedMotor& b) { return a.present > b.present; });
    // Rounds up, so the left half takes the odd motor: 5 motors split into 3 and 2.
    const size_t half = (listed.size() + 1) / 2;
    panel.Grid(1632, 0, 10);
    for (int32_t h = 0; h < 2; ++h) {
        const auto begin = listed.begin() + (h == 0 ? 0 : static_cast<ptrdiff_t>(half));
        const auto end = h == 0 ? listed.begin() + static_cast<ptrdiff_t>(half) : listed.end();
        if (h == 1) {
            panel.Separator(2);
            panel.Separator(2);
        }
        // Columns are gathered separately for each half, and a parameter that no motor of the half
        // has gets no column there.
        std::vector<int32_t> columns;
        if (card) columns.push_back(0);
        if (!logical)
            for (auto it = begin; it != end && columns.size() < 6; ++it)
                for (int32_t c = 1; c < 6; ++c)
                    if (it->record[kColumns[c].node].Exists() &&
                        std::find(columns.begin(), columns.end(), c) == columns.end())
                        columns.push_back(c);
        // The search finds columns in the order the records bring them up, for example 1, 5, then
        // 2 from a later motor. Sorting restores the order of kColumns, which the header and the
        // rows both follow.
        std::sort(columns.begin(), columns.end());
        panel.Grid(1659, h == 0 ? 0x200000 : 0, static_cast<int32_t>(columns.size()) + 2);
        if (!logical) {
            panel.Add(VQW_KIND_SMALL_LABEL);
            for (const int32_t c : columns) panel.Add(VQW_KIND_SMALL_LABEL, kColumns[c].title);
            panel.Add(VQW_KIND_SMALL_LABEL);
        }
        for (auto it = begin; it != end; ++it) ParameterRow(panel, *it, columns);
        panel.Close();
    }
    panel.Close();
}

// Draws the stored positions of one motor. With a named list the row count comes from Names and
// one more row, at k == rows, is offered for a new entry; otherwise it comes from Values and no
// such row appears.
void PositionTable(CVQPanelWriter& panel, const ListedMotor& motor, bool restricted) {
    const CVQVar& r = motor.record;
    const int32_t mode = r["Mode"];
    const bool named = mode & kModeNamedList;
    int32_t rows = named ? r["Names"].GetSize() : r["Values"].GetSize();
    const bool apertures = r["NAs"].GetSize() > 0;
    const int32_t steps = apertures ? r["NAs"].GetSize() : r["Steps"].GetSize();
    const bool info = Manager().m_AppBit23 != 0;
    const std::string title = Title(motor.key, r);
    OpenPanelFrameWithSecondToggle(panel, {title.c_str(), 0x80400, 0x10010400, 0x88000, 1},
                                   panel.Ctx());
    // Five columns are fixed: number, name, value, check box and move button. Info and the NA or
    // Step column add one each, under the same conditions as the headers and the cells below.
    panel.Grid(1746, 1u << 30, (info ? 1 : 0) + 5 + (steps > 0 ? 1 : 0));
    std::vector<const char*> headers = {" # ", "Name"};
    if (info) headers.push_back("Info");
    headers.push_back("Value");
    if (apertures) headers.push_back("NA");
    else if (steps > 0) headers.push_back("Step");
    headers.push_back(nullptr);
    headers.push_back(nullptr);
    for (const char* h : headers) panel.Add(VQW_KIND_SMALL_LABEL, h);
    const uint32_t skip = static_cast<uint32_t>(static_cast<int32_t>(r["Skip"]));
    int32_t k = 0;
    for (;; ++k) {
        // A named list whose last name is blank loses that entry. Stepping k back cancels the
        // loop's increment: with names A, B and a blank, k is 2, rows drops to 2, and the next
        // pass has k == rows and draws the entry row as number 3.
        if (named && k == rows - 1 && r["Names"][k].GetString().c_str()[0] == '\0') {
            for (const char* list : {"Names", "Values", "Steps"}) r[list][k].Remove(1);
            --rows;
            --k;
            continue;
        }
        if (k == rows && !named) break;
        // The entry row has no Skip bit of its own and so never counts as skipped. Masking k with
        // 31 keeps the shift within the width of the word.
        const bool out = k != rows && ((skip >> (k & 31)) & 1);
        if (out && restricted) {
            if (k == rows) break;
            // k still advances, so the visible rows keep their true positions: with Skip 0x2 the
            // default numbers run 1, 3, 4.
            continue;
        }
        const uint32_t f = out ? VQWF_DISABLED : 0;
        const std::string number =
            r["IDs"][k].Exists() ? std::string(r["IDs"][k].GetString().c_str()) : std::to_string(k + 1);
        panel.Label(number.c_str(), f);
        const auto edit = [&](const char* list, int32_t kind) {
            const CVQVar node = r[list][k];
            panel.Add(VQW_KIND_EDIT, nullptr, &node, f | 0x8000000, kind);
            panel.NoCommand();
        };
        edit("Names", 7);
        if (info) {
            edit("UniqNames", 7);
            panel.Size(11.5);
        }
        edit("Values", 5);
        // NA takes precedence over Step, as in the headers; a motor with both lists shows its NA
        // values.
        if (apertures) {
            panel.NextFlags(64);
            edit("NAs", 5);
        } else if (steps > 0) {
            edit("Steps", 4);
        }
        // The entry row ends here: there is no stored position yet that could be skipped or moved
        // to.
        if (k == rows) break;
        const CVQVar use = r["Skip"];
        // Disabled by the restriction and not by f, so an unrestricted user can put a skipped
        // position back into use.
        panel.Add(VQW_KIND_CHECK, nullptr, &use, restricted ? VQWF_DISABLED : 0, ~(1 << (k & 31)));
        panel.NoCommand();
        panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, f, 0, 0, "Run", "Move motor");
        panel.Bind(CVQManager::Oper, motor.key, k, "&CVQManager::Oper,GetParam_(ID),GetParam_(j)");
    }
    // Both ways out of the loop leave k equal to rows, so k - 1 is the last stored position, and k
    // > 0 covers an empty list. One trailing zero at most is dropped per build.
    if ((mode & kModeTrimZero) && k > 0 && static_cast<double>(r["Values"][k - 1]) == 0.0)
        r["Values"][k - 1].Remove(1);
    panel.Close();
    // Added between the two Close calls: the grid is finished, but the motor's frame is still open
    // and takes in whatever the hooks add.
    panel.Hooks("MotorParam", motor.key);
    panel.Close();
}

}  // namespace

// Bits in include and exclude select the motors, and include equal to kModeLogical exactly also
// switches the parameter table to its short form. The position tables follow in two columns.
int32_t BuildMotorTables(CVQPanelWriter& panel, int32_t include, int32_t exclude) {
    CVQStatus* ctx = panel.Ctx();
    Manager().m_MotorsPageBuilt = 1;
    const std::vector<ListedMotor> params = ListMotors(ctx, ParameterFilter, include, exclude);
    if (!params.empty()) ParameterTable(panel, params, include == kModeLogical);
    const std::vector<ListedMotor> positions = ListMotors(ctx, PositionFilter, include, exclude);
    const bool restricted = Restricted(ctx);
    panel.Separator(1);
    panel.Grid(1705, 0, 10);
    // Rounds up like the split of the parameter table: of 5 motors, 3 go left and 2 go right.
    const size_t first = positions.size() - positions.size() / 2;
    for (int32_t h = 0; h < 2; ++h) {
        if (h == 1) {
            panel.Separator(2);
            panel.Separator(2);
        }
        panel.Grid(1727, h == 0 ? 0x200000 : 1, 1);
        for (size_t i = h == 0 ? 0 : first; i < (h == 0 ? first : positions.size()); ++i)
            PositionTable(panel, positions[i], restricted);
        panel.Close();
    }
    panel.Close();
    return 0;
}

namespace {

// Keeps its value between builds. A first camera met before the second one therefore gets its "A"
// from the next build on.
bool g_bCameraTitle = false;  // a second camera's frame was built

// The camera driver's folder: chosen with the file dialog from the driver file.
int32_t Andor(void*, int32_t moduleKey, int32_t, CVQStatus* ctx) {
    const CVQVar device = Devices(ctx)[moduleKey];
    kestrola::ui::FileDialogRequest request;
    request.title = u"Select a detector DLL";
    // The driver here is a shared library: its filter is the one shown first.
    request.filter = u"DLL (*.dll)|*.dll|Shared library (*.so)|*.so||";
    request.filterIndex = 2;
    request.initialFolder = FolderOfPath(device["Folder"].GetWString().c_str());
    request.initialFile = u"Atmcd32d.dll";
    const std::optional<std::u16string> chosen = kestrola::ui::RunFileDialog(request);
    // A cancelled dialog leaves LoadFolder as it was.
    if (!chosen || chosen->empty()) return 0;
    std::u16string folder = FolderOfPath(*chosen);
    // A folder is stored with a trailing separator; one of either kind that is already there is
    // kept, and an empty folder gets none.
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
    device["LoadFolder"] = folder.c_str();
    return 0;
}

// The hash of the module name serves as the device key, as the argument of the Find command and as
// the key of the configuration hooks, so all three concern the same device.
void CameraDriverFrame(CVQPanelWriter& panel, const char* module, const char* title) {
    const int32_t key = static_cast<int32_t>(GetHash(module));
    OpenPanelFrameWithSecondToggle(panel, {title, 0x80400, 0x10010400, 0x88000, 1}, panel.Ctx());
    panel.Label("Driver folder");
    const CVQVar folder = Devices(panel.Ctx())[key]["LoadFolder"];
    panel.Add(VQW_KIND_EDIT, nullptr, &folder, 0x8000000, 8);
    panel.NoCommand();
    panel.Label("Required software restart, if changed.");
    panel.Grid(2141, (1u << 30) + 1, 100);
    panel.Add(VQW_KIND_BUTTON, "Find...");
    panel.Bind(Andor, key, 0, "&CVQManager::Andor,GetParam_(GetHash(pName)),GetParam_()");
    panel.Close();
    panel.Hooks("ConfigTree", key);
    panel.Close();
}

// The detector has two more columns, for the Inv and Swap bits of each position, and a header row
// that other selectors do without.
void SelectorTable(CVQPanelWriter& panel, const ListedMotor& motor) {
    const CVQVar& r = motor.record;
    const bool detector = motor.key == static_cast<int32_t>(GetHash("Detector"));
    const uint32_t skip = static_cast<uint32_t>(static_cast<int32_t>(r["Skip"]));
    panel.Add(VQW_KIND_SEPARATOR, r["Name"].GetString().c_str(), nullptr, 1);
    panel.Grid(1924, 0, detector ? 5 : 3);
    if (detector)
        for (const char* h : {"", "", "Inv", "Swp", "Use"}) panel.Label(h);
    const CVQVar inv = r["Inv"], swap = r["Swap"], use = r["Skip"];
    for (int32_t j = 0; j < r["Values"].GetSize(); ++j) {
        const int32_t m = 1 << (j & 31);
        const uint32_t f = ((skip >> (j & 31)) & 1) ? VQWF_DISABLED : 0;
        panel.Label(std::to_string(j + 1).c_str(), f | 0x200000);
        const CVQVar name = r["Names"][j];
        if (detector) {
            // Seeded from the name once and then left alone, so the tip still shows the first name
            // after the user has edited it.
            if (!r["ToolName"][j].Exists()) r["ToolName"][j].CopyFrom(name);
            const std::string tip = r["ToolName"][j].GetString().c_str();
            panel.Add(VQW_KIND_EDIT, nullptr, &name, f | 0x8000000, 7, 0, nullptr, tip.c_str());
            panel.NoCommand();
            panel.Size(18);
            panel.Add(VQW_KIND_CHECK, nullptr, &inv, f, m);
            panel.NoCommand();
            panel.Add(VQW_KIND_CHECK, nullptr, &swap, f, m);
            panel.NoCommand();
        } else {
            panel.Add(VQW_KIND_EDIT, nullptr, &name, f | 0x8000000, 7);
            panel.NoCommand();
            panel.Size(18);
        }
        // Not greyed with the rest of the row, so a skipped position can be chosen again. The
        // change goes through SetMotor with the position's index.
        panel.Add(VQW_KIND_CHECK, nullptr, &use, 1u << 22, ~m);
        panel.Bind(CVQManager::SetMotor, motor.key, j, "&CVQManager::SetMotor,GetParam_(ID),GetParam_(j)");
    }
    panel.Close();
}

// Here bit 0 of Mode means on, the reverse of a motor's off bit, so its mask is passed plain and a
// clear bit greys the name.
void AddInModules(CVQPanelWriter& panel) {
    const CVQVar modules = Cfg(panel.Ctx())["Hardware"]["Modules"];
    panel.Add(VQW_KIND_SEPARATOR, "Add-in modules", nullptr, 1);
    panel.Grid(1959, 0, 3);
    for (const char* h : {"", "Name", "Use"}) panel.Add(VQW_KIND_SMALL_LABEL, h);
    for (int32_t j = 0; j < modules.GetSize(); ++j) {
        const CVQVar entry = modules[j];
        const uint32_t g = (static_cast<int32_t>(entry["Mode"]) & 1) ? 0 : VQWF_DISABLED;
        panel.Label(std::to_string(j + 1).c_str(), g | 0x200000);
        panel.NextOptions(2048);
        const CVQVar name = entry["Name"], mode = entry["Mode"];
        panel.Add(VQW_KIND_EDIT, nullptr, &name, g | 0x8000001, 0);
        panel.NoCommand();
        panel.Add(VQW_KIND_CHECK, nullptr, &mode, 1u << 22, 1);
        panel.Bind(CVQManager::Oper, VQI_CONFIG_MODULE, j,
                   "&CVQManager::Oper,GetParam_(VQI_CONFIG_MODULE),GetParam_(j)");
    }
    panel.Close();
    panel.Label("Required software restart, if changed.");
}

// Ignores the include and exclude bits, which is why its caller passes zeros.
bool SelectorFilter(int32_t mode, const CVQVar& record, int32_t, int32_t) {
    return record["Values"].GetSize() > 0 && (mode & 0x2000) && !(mode & kModeOff);
}
bool AnyMotor(int32_t, const CVQVar&, int32_t, int32_t) { return true; }

// Walks the positions of all motors but the instrument and adds the configuration of the modules
// they refer to.
void DevicePages(CVQPanelWriter& panel) {
    CVQStatus* ctx = panel.Ctx();
    panel.Grid(1980, 0, 1);
    std::vector<int32_t> met;
    const int32_t instrument = static_cast<int32_t>(GetHash("Instrument"));
    for (const ListedMotor& motor : ListMotors(ctx, AnyMotor, 0, 0)) {
        if (motor.key == instrument) continue;
        const CVQVar& r = motor.record;
        const uint32_t skip = static_cast<uint32_t>(static_cast<int32_t>(r["Skip"]));
        for (int32_t j = 0; j < r["Values"].GetSize(); ++j) {
            // Without a Modules entry the position's value is not taken for a module key.
            if (((skip >> (j & 31)) & 1) || !r["Modules"][j].Exists()) continue;
            const int32_t v = r["Values"][j];
            if (v == static_cast<int32_t>(GetHash("VQAndor"))) {
                CameraDriverFrame(panel, "VQAndor", g_bCameraTitle ? "Andor CCD A" : "Andor CCD");
            } else if (v == static_cast<int32_t>(GetHash("VQAndorB"))) {
                CameraDriverFrame(panel, "VQAndorB", "Andor CCD B");
                g_bCameraTitle = true;
            } else if (std::find(met.begin(), met.end(), v) == met.end()) {
                // Remembers the key, so a module that several motors or positions refer to has its
                // hooks run once.
                met.push_back(v);
                panel.Hooks("ConfigTree", v);
            }
        }
    }
    panel.Close();
}

}  // namespace

// The left column holds the first selector and the add-in modules, the next one the remaining
// selectors, and the device pages come last.
int32_t BuildModulesPage(CVQPanelWriter& panel) {
    const std::vector<ListedMotor> selectors = ListMotors(panel.Ctx(), SelectorFilter, 0, 0);
    panel.Grid(1909, 0, 10);
    for (int32_t c = 0; c < 2; ++c) {
        panel.Grid(1913, 0x100000, 1);
        // The min covers an empty list: the left column then runs from 0 to 0, and the right one
        // starts at 1, already past the end.
        for (size_t i = c == 0 ? 0 : 1; i < (c == 0 ? std::min<size_t>(1, selectors.size()) : selectors.size()); ++i)
            SelectorTable(panel, selectors[i]);
        if (c == 0) AddInModules(panel);
        panel.Close();
        panel.Separator(2);
        panel.Separator(2);
    }
    DevicePages(panel);
    panel.Close();
    return 0;
}

}  // namespace service
