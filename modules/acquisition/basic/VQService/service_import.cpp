// The import of the previous major version's configuration: the frame that
// finds "ZMBConfig.ini" and runs the steps, the device detection and the
// stage, scanner, switch-box and list importers.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/os/folders.h"
#include "platform/os/ini_file.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"
#include "platform/ui/file_dialog.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_motor_codes.h"
#include "service.h"
#include "service_import.h"
#include "service_pages.h"

namespace fs = std::filesystem;

namespace service {

// Reads the old configuration through thin typed wrappers and writes what it finds into the
// current configuration nodes. An import locates the folder, saves a backup, detects the listed
// devices and then runs the importers those devices call for. The detection result is carried
// along in one structure, and the instrument index in it chooses the controller branch. Lists of
// choices follow one pattern: every choice is first marked as skipped, then each entry read clears
// its own bit. Detection writes nodes itself, so the backup has to come before it.
std::string PreviousIni::Text(const char* section, const std::string& key, size_t size, const char* def) const {
    std::string buffer(size, '\0');
    const uint32_t n = kestrola::os::getPrivateProfileString(section, key.c_str(), def, buffer.data(),
                                                             static_cast<uint32_t>(size), m_File.c_str());
    // The returned count covers the characters copied, so this drops the unused zero fill of the
    // buffer.
    buffer.resize(n);
    return buffer;
}
int32_t PreviousIni::Int(const char* section, const std::string& key, int32_t def) const {
    return kestrola::os::getPrivateProfileInt(section, key.c_str(), def, m_File.c_str());
}
int32_t PreviousIni::TextInt(const char* section, const std::string& key, size_t size) const {
    // As atoi reads it, but a number beyond the integers stands at the
    // nearest end instead of being undefined.
    const long long value = std::strtoll(Text(section, key, size).c_str(), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}
// Text that does not start with a number, or a missing key, gives 0.
double PreviousIni::Double(const char* section, const std::string& key, size_t size) const {
    return std::atof(Text(section, key, size).c_str());
}
// A count above the limit is reported and cut, so a damaged file cannot drive a loop beyond its
// arrays or bit masks. Zero and negative counts pass through unchanged, and the loops of the
// callers then do not run.
int32_t PreviousIni::ListCount(const char* section, const std::string& key, CVQStatus* ctx,
                               int32_t limit) const {
    const int32_t n = Int(section, key);
    if (n <= limit) return n;
    ReportError(ctx, "The previous configuration's " + key + " in [" + section + "] is " + std::to_string(n) +
                         "; only the first " + std::to_string(limit) + " entries are read.");
    return limit;
}
bool PreviousIni::Struct(const char* section, const std::string& key, void* data, uint32_t size) const {
    return kestrola::os::getPrivateProfileStruct(section, key.c_str(), data, size, m_File.c_str());
}

// The pattern must hold exactly one %i, and two in the overload below. The result is cut at 95
// characters.
std::string Indexed(const char* pattern, int32_t i) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, i);
    return text;
}
std::string Indexed(const char* pattern, int32_t i, int32_t j) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, i, j);
    return text;
}
fs::path AcquisitionFolder(CVQStatus* ctx) {
    char16_t buffer[260] = {};
    Root()->RootCall(VQR_ACQUISITION_PARAMETERS_FOLDER, ctx, 0, 0, buffer, nullptr, nullptr, nullptr);
    // A dummy file name is appended so that the mapping sees a path inside the folder; parent_path
    // then takes it off again.
    const fs::path folder = kestrola::os::mapPath(std::u16string(buffer) + u"x", kestrola::os::PathAccess::write);
    return folder.parent_path();
}

bool ReplaceFile(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    if (source.empty() || !fs::is_regular_file(source, ec)) return false;
    // The copy goes to a neighbouring ".part" name first, so a copy that breaks off leaves an
    // existing target as it was. Being in the same folder, the temporary can be renamed without
    // moving data between volumes.
    const fs::path temporary = target.string() + ".part";
    fs::create_directories(target.parent_path(), ec);
    if (!fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(temporary, ec);
        return false;
    }
    fs::rename(temporary, target, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

namespace {

constexpr const char* kSpectrometer = "Spectrometer(0)";
// The position in this table is the instrument number: it is passed to the "Instrument" selector
// and decides the branch in ImportPreviousConfiguration. Reordering the names would change both.
constexpr const char* kInstruments[] = {"Vessar", "VessarTricen", "BELCOUR", "Quintar", "V58000"};
// The position is the detector's number and also its bit in the detector record's Skip; entry 1
// additionally sets the andor flag.
constexpr const char* kDetectorSections[] = {"Detector.Simulator", "Detector.Andor",       "Detector.Noctane",
                                             "Detector.Carillo",   "Detector.Tricen",      "Detector.CarilloINGAS",
                                             "Detector.TricenInGAs", "Detector.FTIR"};
constexpr const char* kStageSections[] = {"Controller.XYZStage", "Controller.Scanlab"};
constexpr uint32_t kSelectEntry = 4194307;  // bits 0, 1 and 22: this entry becomes the current one

// Moves the selector and records the same index in the setup node, so that the two agree.
void SelectInstrument(int32_t j, CVQStatus* ctx) {
    Root()->MoveStage("Instrument", j, ctx, kSelectEntry, nullptr, 0, 0, 0);
    OwnParams(ctx)["Setup"]["Instrument"] = j;
}

// Ignores case and gives the position of the first match, or -1, which callers must test before
// using it as a shift or index.
template <size_t N>
int32_t FindIn(const char* const (&table)[N], const std::string& name) {
    for (size_t j = 0; j < N; ++j)
        if (SameText(name, table[j])) return static_cast<int32_t>(j);
    return -1;
}

// Sets (fitted = false) or clears bit 0 of a record's Mode.
void SetFitted(const CVQVar& record, bool fitted) {
    // Bit 0 of Mode set means not fitted, hence the clearing in the positive case; the other bits
    // are kept.
    if (fitted)
        record["Mode"] &= ~1;
    else
        record["Mode"] |= 1;
}

}  // namespace

void DetectPreviousDevices(const PreviousIni& ini, PreviousDevices& found, CVQStatus* ctx) {
    const int32_t n = ini.ListCount(kSpectrometer, "DevicesArraySize", ctx);
    const CVQVar rd = SelectedRecord(ctx, "Detector"), rs = SelectedRecord(ctx, "StageXY");
    const CVQVar ra = SelectedRecord(ctx, "Accessory");
    // All detectors and stages start as skipped, and each device found clears its bit. The
    // accessory mask -5 has bit 2 clear, so that entry stays available whatever the file lists.
    rd["Skip"] = -1;
    rs["Skip"] = -1;
    ra["Skip"] = -5;
    found = {};
    // The list holds pairs: an even entry names the kind of device and the odd one after it the
    // section with its settings. When a kind occurs twice, the later instrument or detector number
    // replaces the earlier.
    for (int32_t i = 0; i < n; i += 2) {
        const std::string kind = ini.Text(kSpectrometer, Indexed("Devices[%i]", i));
        std::string section = ini.Text(kSpectrometer, Indexed("Devices[%i]", i + 1), 40);
        if (SameText(kind, "Instrument")) {
            const int32_t j = FindIn(kInstruments, section);
            if (j >= 0) {
                SelectInstrument(j, ctx);
                found.instrument = j;
            }
        } else if (SameText(kind, "Detector")) {
            // A trailing 2 is dropped so that a second unit finds the same table entry:
            // "Detector.Andor2" becomes "Detector.Andor", which is entry 1 and clears bit 1 of
            // Skip.
            if (!section.empty() && section.back() == '2') section.pop_back();
            const int32_t j = FindIn(kDetectorSections, section);
            if (j >= 0) {
                if (j == 1) found.andor = true;
                rd["Skip"] &= ~(1 << j);
                found.detector = j;
            }
        } else if (SameText(kind, "Stage")) {
            const int32_t j = FindIn(kStageSections, section);
            if (j >= 0) {
                (j == 0 ? found.stage : found.scanner) = true;
                // Bit 0 stands for the stage and bit 1 for the scanner, in the order of
                // kStageSections; both can be present at once.
                rs["Skip"] &= ~(1 << j);
            }
        } else if (SameText(kind, "Linkam")) {
            if (SameText(section, "Controller.Linkam")) ra["Skip"] &= ~1;
        } else if (SameText(kind, "Grating")) {
            found.manualGrating = SameText(section, "Controller.GratingManual");
        } else if (SameText(kind, "Flipsel")) {
            found.switchBox = SameText(section, "Controller.Flipsel");
        } else if (SameText(kind, "Sorvex")) {
            found.sorvex = SameText(section, "Communication.Sorvex");
        }
    }
    // A value still at -1 means that no detector was recognised; the first entry, the simulator,
    // is then made available so that the list is not empty.
    if (static_cast<int32_t>(rd["Skip"]) == -1) rd["Skip"] &= ~1;
}

CVQVar SettleInstrument(PreviousDevices& found, CVQStatus* ctx) {
    // The old file names instrument 0 even where a Sorvex unit makes it instrument 1, so the index
    // is corrected once all devices are known. The selection is moved as well, since the device
    // returned below is looked up from the selector.
    if (found.instrument == 0 && found.sorvex) {
        found.instrument = 1;
        SelectInstrument(1, ctx);
        MotorPosition("Instrument", ctx, VQMF_ENTRY_INDEX);
    }
    return Devices(ctx)[MotorDeviceKey("Instrument", ctx)];
}

// Fills the stage driver's node from the old stage section. Values are copied one by one, while
// the axis bits in Z and Inv are set or cleared singly so that other bits in them survive.
void ImportStageSettings(const PreviousIni& ini, CVQStatus* ctx) {
    const char* s = "Controller.XYZStage(0)";
    const CVQVar m = Devices(ctx)["VQMarz"];
    const int32_t type = ini.Int(s, "Type");
    // Old types 4 and up map to 1 and up, so 5 becomes 2; types up to 3 all become 0.
    m["Type"] = type > 3 ? type - 3 : 0;
    // The index below the port number; the lowest number a file can hold
    // stays the lowest index rather than overflowing.
    const int32_t port = ini.Int(s, "ComPort");
    m["Port"] = port == INT32_MIN ? port : port - 1;
    const struct {
        const char* key;
        const char* node;
    } doubles[] = {{"Speed[3]", "JoyStick"}, {"Speed[0]", "SpeedX"}, {"Speed[2]", "SpeedZ"}, {"Accel[0]", "AccelX"},
                   {"Accel[2]", "AccelZ"},   {"Pitch[0]", "PitchX"}, {"Pitch[1]", "PitchZ"}};
    for (const auto& d : doubles) m[d.node] = ini.Double(s, d.key);
    // Bit 0 of Z set means no third axis, so three or more axes clear it.
    if (ini.Int(s, "Axes") >= 3)
        m["Z"] &= ~1;
    else
        m["Z"] |= 1;
    const struct {
        const char* motor;
        const char* key;
    } backs[] = {{"X", "Shift[0]"}, {"Y", "Shift[0]"}, {"Z", "Shift[2]"}};
    for (const auto& b : backs) Motors(ctx)[b.motor]["VQMarz"]["Back"] = ini.TextInt(s, b.key);
    // A second pass scales the values just stored by ten: a shift of 12 ends as 120. Running this
    // loop twice would scale them again.
    for (const auto& b : backs) {
        const CVQVar back = Motors(ctx)[b.motor]["VQMarz"]["Back"];
        back = 10.0 * static_cast<double>(back);
    }
    m["Mode"] = ini.TextInt(s, "Blast");
    for (int32_t i = 0; i < 3; ++i) {
        // A negative scale in the old file stands for a reversed axis, kept here as one bit per
        // axis.
        if (ini.Int(s, Indexed("Scale[%i]", i)) < 0)
            m["Inv"] |= 1 << i;
        else
            m["Inv"] &= ~(1 << i);
    }
    // Has to follow the loop, which would otherwise clear these bits again. An axis is reversed if
    // either source says so: a negative Scale[1] gives 2, and an AxesDir of 4 makes it 6.
    m["Inv"] |= ini.Int(s, "AxesDir") & 7;
}

void ImportScannerSettings(const PreviousIni& ini, CVQStatus* ctx) {
    const char* s = "Controller.Scanlab(0)";
    const CVQVar scanner = Devices(ctx)["VQTandrel"];
    scanner["MacroFlags"] = ini.TextInt(s, "X<>Y");
    scanner["MacroSpeed"] = ini.TextInt(s, "Speed");
}

void ImportSwitchBox(const PreviousIni& ini, CVQStatus* ctx) {
    const char* s = "Controller.Flipsel(0)";
    // The mask -3 clears bit 1 alone, which makes the switch box available among the accessories.
    SelectedRecord(ctx, "Accessory")["Skip"] &= -3;
    const CVQVar f = Devices(ctx)["VQFlipsel"];
    int32_t use = 0, inv = 0;
    // Presence and inversion are gathered as one bit per output and stored after the loop,
    // replacing the former masks. With outputs 0 and 2 present, Use becomes 5.
    for (int32_t i = 0; i < 4; ++i) {
        f["Names"][i] = ini.Text(s, Indexed("MotorName[%i]", i)).c_str();
        if (ini.Int(s, Indexed("MotorPresent[%i]", i))) use |= 1 << i;
        if (ini.Int(s, Indexed("MotorInv[%i]", i))) inv |= 1 << i;
        f["Sleeps"][i] = ini.Int(s, Indexed("MotorWaitTime[%i]", i));
    }
    f["Use"] = use;
    f["Inv"] = inv;
    CVQParList none;
    // Called after all nodes are written, so that the driver's setup finds the imported values.
    Root()->CallModule("VQFlipsel", "Setup", &none, ctx, 0);
}

void ImportManualList(const PreviousIni& ini, const char* section, const char* selector, bool valuesFromNames,
                      CVQStatus* ctx) {
    const CVQVar r = SelectedRecord(ctx, selector);
    // A list without names is counted by its values, and the value texts then serve as names too.
    const int32_t na = ini.Int(section, "NameArraySize");
    const int32_t n = ini.ListCount(section, na != 0 ? "NameArraySize" : "ValueArraySize", ctx,
                                    PreviousIni::kMaxChoices);
    // With three entries read, bits 0 to 2 are cleared and Skip ends at -8. The shift below needs
    // an index under 32, so kMaxChoices must not exceed that.
    r["Skip"] = -1;
    for (int32_t i = 0; i < n; ++i) {
        r["Names"][i] = ini.Text(section, Indexed(na != 0 ? "Name[%i]" : "Value[%i]", i), 40).c_str();
        if (valuesFromNames) {
            const std::string name = r["Names"][i].GetString().c_str();
            // The value is read from the name after its first character, so "x50" gives 50. A name
            // without a number there takes its index instead. These values matter for objectives,
            // because scales that are not stored are derived from their ratio.
            double value = name.size() > 1 ? std::atof(name.c_str() + 1) : 0.0;
            if (value == 0.0) value = i;
            r["Values"][i].SetDefault(value);
        } else {
            r["Values"][i] = ini.Double(section, Indexed("Value[%i]", i), 40);
        }
        r["Skip"] &= ~(1 << i);
    }
}

namespace {

// The motor number a is its bit in Use and the index of its backlash, and 2 * a + 1 is its entry
// in Kf. The flags leave parts out: 0x10 the fitted bit, 8 the backlash, 0x40 the Kf value.
void ImportVessarMotor(const PreviousIni& ini, const char* motor, int32_t a, int32_t flags, CVQStatus* ctx) {
    const char* s = "Controller.Vessar(0)";
    const CVQVar r = SelectedRecord(ctx, motor);
    if (!(flags & 0x10)) SetFitted(r, (ini.Int(s, "Use") >> a) & 1);
    if (!(flags & 8)) r["Back"] = ini.Int(s, Indexed("Back[%i]", a));
    if (!(flags & 0x40)) r["Bf"] = ini.Int(s, Indexed("Kf[%i]", 2 * a + 1));
}

}  // namespace

// Brings in the slit, hole, spectrometer and grating settings of instruments 0 and 1. Only
// instrument 0 takes the switch-box outputs and returns early; instrument 1 goes on to its own
// source for the video setting.
void ImportVessarController(const PreviousIni& ini, const PreviousDevices& found, const CVQVar& d, CVQStatus* ctx) {
    const char* vessar = "Controller.Vessar(0)";
    ImportVessarMotor(ini, "Slit", 0, 0, ctx);
    ImportVessarMotor(ini, "Hole", 1, 0, ctx);
    // The Kf value is left out because for motor 2 it would be Kf[5], which is read below as the
    // offset of the first grating.
    ImportVessarMotor(ini, "Spectro", 2, 0x40, ctx);
    const CVQVar g = SelectedRecord(ctx, "Grating");
    const auto path = [](int32_t h) { return h < 3 ? 0 : 1; };
    // Rows 0 to 2 belong to the first path and 3 to 7 to the second, while the old file alternates
    // the paths. Rows 0, 1, 2 read entries 0, 2, 4, and rows 3 to 7 read entries 1, 3, 5, 7, 9.
    const auto fileIndex = [&](int32_t h) { return 2 * (h < 3 ? h : h - 3) + path(h); };
    for (int32_t h = 0; h < 8; ++h) {
        const int32_t f = fileIndex(h), m = path(h);
        const std::string sel = ini.Text(kSpectrometer, Indexed("SelGrating[%i]", f), 256, "1800");
        const std::string suffix = ini.Text(kSpectrometer, Indexed("SuffGrating[%i]", f), 40);
        g["Values"][h] = std::atof(sel.c_str());
        // The suffix is joined with a space only when there is one, and the name is cut at 255
        // characters.
        g["Names"][h] = (suffix.empty() ? sel : sel + " " + suffix).substr(0, 255).c_str();
        d["Focal"][h] = ini.Double(kSpectrometer, Indexed("Param[%i]", m));
        d["Angle"][h] = ini.Double(kSpectrometer, Indexed("Param[%i]", m + 16));
    }
    // Each path has one stored coefficient and offset, placed in its first row (0 or 3); the loop
    // below derives the other rows from them.
    d["Af"][0] = ini.Double(vessar, "Kf[4]");
    d["Af"][3] = ini.Double(vessar, "Kf[6]");
    d["Bf"][0] = ini.Double(vessar, "Kf[5]");
    d["Bf"][3] = ini.Double(vessar, "Kf[7]");
    const int32_t modeGrating = ini.Int(kSpectrometer, "ModeGrating[0]");
    const int32_t optMode[2] = {ini.Int(kSpectrometer, "OptMode[0]"), ini.Int(kSpectrometer, "OptMode[1]")};
    // The mask -10 has bits 0 and 3 clear, so the first grating of each path is in use whatever
    // the old file says about it.
    int32_t mask = -10;
    for (int32_t m = 0; m < 2; ++m) {
        const int32_t g0 = m == 0 ? 0 : 3;
        // Grooves times coefficient is constant along a path. Both reference numbers are taken
        // before the inner loop, because its first turn may overwrite the entries they come from.
        const double p = static_cast<double>(g["Values"][g0]) * static_cast<double>(d["Af"][g0]);
        const double b = d["Bf"][g0];
        for (int32_t h = g0; h < (m == 0 ? 3 : 8); ++h) {
            const int32_t f = fileIndex(h);
            d["Inv"][h] = optMode[m];
            // The old mask is indexed by file entry and the new one by row: for row 4, bit 3 is
            // tested and bit 4 cleared.
            if (h != g0 && ((modeGrating >> f) & 1)) mask &= ~(1 << h);
            const double kf1 = ini.Double(vessar, Indexed("SelKf[%i]", 2 * f));
            const double kf2 = ini.Double(vessar, Indexed("SelKf[%i]", 2 * f + 1));
            // A grating's own calibration counts only when both of its numbers are set; otherwise
            // the reference is scaled.
            if (kf1 != 0.0 && kf2 != 0.0) {
                d["Af"][h] = kf1;
                d["Bf"][h] = kf2;
            } else {
                const double v = g["Values"][h];
                // With a reference of 1800 grooves and 0.004, the product is 7.2, and a grating of
                // 600 gets 0.012. Zero grooves would divide by zero, so that row keeps its
                // coefficient.
                if (v != 0.0) d["Af"][h] = p / v;
                d["Bf"][h] = b;
            }
            d["Df"][h] = 0.0;
            d["Gamma"][h] = 0.0;
        }
    }
    g["Skip"] = mask;
    SetFitted(SelectedRecord(ctx, "Video"), !found.manualGrating);
    ImportManualList(ini, "Controller.LaserManual(0)", "Laser", false, ctx);
    if (found.instrument == 0) {
        // Starts from zero because the loop can only add bits; an output that was removed would
        // otherwise remain set.
        d["Flipsel"] = 0;
        if (found.switchBox) {
            for (int32_t i = 0; i < 4; ++i) {
                if (!(ini.Int("Controller.Flipsel(0)", Indexed("MotorPresent[%i]", i)) & 1)) continue;
                const std::string name = ini.Text("Controller.Flipsel(0)", Indexed("MotorName[%i]", i));
                const char* outputs[] = {"FSCamera", "FSLaser", "FSNotch"};
                // The bit comes from the output's name and not from its place in the switch box,
                // so "FSLaser" sets bit 1 on whichever output it sits. Other names are ignored.
                const int32_t j = FindIn(outputs, name);
                if (j >= 0) d["Flipsel"] |= 1 << j;
            }
        }
        return;
    }
    // Replaces the video setting made above from the manual grating: for instrument 1, bit 0 of
    // this parameter set means not fitted.
    SetFitted(SelectedRecord(ctx, "Video"), !(ini.Int("Communication.Sorvex(0)", "Params[14]") & 1));
    SetFitted(SelectedRecord(ctx, "Slit"), ini.Int(vessar, "Use") & 1);
}

namespace {

// One motor of the compact instrument's controller, address `a`: its fitted
// bit, address, speeds, backlash and positions, less what `flags` skips
// (0x10 "Present", 4 speed and acceleration, 8 backlash, 1 the positions,
// 2 their steps).
void ImportTricenMotor(const PreviousIni& ini, const char* motor, int32_t a, CVQStatus* ctx,
                       int32_t flags) {
    const char* s = "Controller.Tricen(0)";
    const CVQVar r = SelectedRecord(ctx, motor);
    if (!(flags & 0x10)) SetFitted(r, ini.Int(s, Indexed("Present[%i]", a)) != 0);
    r["Addr"] = ini.Int(s, Indexed("Address[%i]", a));
    if (!(flags & 4)) {
        r["Speed"] = ini.Int(s, Indexed("Speed[%i]", a));
        r["Accel"] = ini.Int(s, Indexed("Acceleration[%i]", a));
    }
    if (!(flags & 8)) r["Back"] = ini.Int(s, Indexed("Back[%i]", a));
    // Returning before Skip is reset leaves the positions already configured for these motors as
    // they are.
    if (flags & 1) return;
    const int32_t n = ini.ListCount(s, Indexed("NbPositions[%i]", a), ctx, PreviousIni::kMaxChoices);
    r["Skip"] = -1;
    for (int32_t i = 0; i < n; ++i) {
        // The old file numbers positions from 1 and puts the motor address in brackets, so the
        // first position of motor 4 is read from "Values1[4]".
        const int32_t p = i + 1;
        r["Names"][i] = ini.Text(s, Indexed("ValueName%i[%i]", p, a), 40).c_str();
        r["Values"][i] = ini.Double(s, Indexed("Values%i[%i]", p, a), 40);
        if (!(flags & 2)) r["Steps"][i] = ini.TextInt(s, Indexed("Position%i[%i]", p, a), 40);
        char active[64];
        std::snprintf(active, sizeof active, "%sActive[%i]", motor, i);
        // A missing key counts as active, so files that never stored the setting keep all their
        // positions.
        if (ini.Int(s, active, 1) != 0) r["Skip"] &= ~(1 << i);
    }
}

}  // namespace

void ImportTricenMotors(const PreviousIni& ini, CVQStatus* ctx) {
    // The flags add up the parts to skip: 0xd takes only the fitted bit and the address, while
    // 0x12 for the grating leaves out its fitted bit and its steps. The number before them is the
    // motor's index in the old file, which is why "Fiber" can jump to 18.
    const struct {
        const char* motor;
        int32_t a;
        int32_t flags;
    } motors[] = {{"Slit", 0, 0},     {"Spectro", 1, 1},  {"Hole", 2, 0},    {"Filter", 3, 0},
                  {"Grating", 4, 0x12}, {"Laser", 5, 0},  {"LaserPol", 6, 0}, {"RamanPol", 7, 0},
                  {"Trino", 8, 0xd},  {"Video", 9, 0xd},  {"WhiteLamp", 10, 0xd}, {"Fiber", 18, 0xd}};
    for (const auto& m : motors) ImportTricenMotor(ini, m.motor, m.a, ctx, m.flags);
}

namespace {

// Saves the configuration as the next numbered backup before the import
// writes, so that an incomplete old file can be undone from the backup list.
void BackUpBeforeImport(CVQStatus* ctx) {
    char16_t buffer[260] = {};
    Root()->RootCall(VQR_ACQUISITION_PARAMETERS_FOLDER, ctx, 0, 0, buffer, nullptr, nullptr, nullptr);
    const std::u16string folder = buffer;
    int32_t target = 0;
    fs::file_time_type oldest = fs::file_time_type::max();
    // Five numbered backups are kept. The first free number is taken, so with 0 to 2 present the
    // new one is 3; when all exist, the one written longest ago is replaced.
    for (int32_t i = 0; i < 5; ++i) {
        std::error_code ec;
        const fs::path file = kestrola::os::mapPath(kestrola::os::formatW(u"%sVQConfig%i.ini", folder.c_str(), i));
        if (!fs::exists(file, ec)) {
            target = i;
            break;
        }
        const fs::file_time_type t = fs::last_write_time(file, ec);
        if (t < oldest) {
            oldest = t;
            target = i;
        }
    }
    // The path is mapped for writing and converted back to UTF-16, because the root call takes its
    // file name in that form.
    const std::u16string path = kestrola::os::utf8ToUtf16(
        kestrola::os::mapPath(kestrola::os::formatW(u"%sVQConfig%i.ini", folder.c_str(), target),
                              kestrola::os::PathAccess::write)
            .string());
    Root()->RootCall(VQR_CONFIG_FILES, ctx, 5, 0, nullptr, const_cast<char16_t*>(path.c_str()), nullptr, nullptr);
    Manager().m_Safer.m_Count = 0;  // list the new backup
}

// The program files folder the standard location is built on: the
// previous version's "c:\Program Files" until the registry names one, and
// the last one the registry named after that.
std::u16string& ProgramFilesFolder() {
    static std::u16string folder = u"c:\\Program Files";
    return folder;
}

// The previous installation's folder: the "ProgramFilesDir" value of the
// system's current-version key with the product's folder, or one the user
// chooses.
bool FindPreviousFolder(int32_t location, CVQStatus* ctx, fs::path& folder) {
    // Location 0 uses the standard folder from the registry; any other value asks the user.
    if (location == 0) {
        constexpr const char16_t* kCurrentVersion = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
        HKEY key = 0;
        if (kestrola::os::regOpenKey(HKEY_LOCAL_MACHINE, kCurrentVersion, &key) != ERROR_SUCCESS) {
            ReportError(ctx,
                        "The standard location of the previous version is not known: the registry has "
                        "no key \"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\" "
                        "with its \"ProgramFilesDir\".");
            return false;
        }
        // The longest folder that still leaves room for the product's folder
        // and the file name in a path of 260 characters.
        constexpr size_t kSuffix = sizeof "\\VantrelQV\\ZMBKestrola\\ZMBConfig.ini" - 1;
        char16_t value[260] = {};
        uint32_t type = 0, size = sizeof value;
        const LSTATUS read = kestrola::os::regQueryValue(key, u"ProgramFilesDir", &type,
                                                         reinterpret_cast<uint8_t*>(value), &size);
        kestrola::os::regCloseKey(key);
        // The size comes back in bytes, two per character, and can exceed the buffer when the
        // value did not fit, hence the limit of 260.
        std::u16string text(value, std::min<size_t>(size / 2, 260));
        // A registry text may come with or without its terminator. Cutting at the first zero
        // handles both, and when none is found the length stays as it is.
        text.resize(std::min(text.find(u'\0'), text.size()));
        // Checked before the folder is remembered, so a value that is too long never replaces the
        // last usable one.
        if (read == ERROR_MORE_DATA || (read == ERROR_SUCCESS && text.size() + kSuffix >= 260)) {
            ReportError(ctx, "The \"ProgramFilesDir\" folder in the registry is too long for the path of "
                             "the previous version's \"ZMBConfig.ini\".");
            return false;
        }
        // A missing value or one of another type is no error: the folder known so far is used
        // instead.
        if (read == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) ProgramFilesFolder() = text;
        folder = kestrola::os::mapPath(ProgramFilesFolder() + u"\\VantrelQV\\ZMBKestrola\\x").parent_path();
        return true;
    }
    const CVQVar remembered = OwnLocals(ctx)["KR5Folder"];
    kestrola::ui::FolderDialogRequest request;
    request.title = u"KR5 Folder";
    request.initialFolder = remembered.GetWString().c_str();
    const std::optional<std::u16string> chosen = kestrola::ui::RunFolderDialog(request);
    // Cancelling the dialog ends the import without a message and keeps the remembered folder.
    if (!chosen || chosen->empty()) return false;
    remembered = chosen->c_str();
    folder = kestrola::os::mapPath(*chosen + u"/x").parent_path();
    return true;
}

}  // namespace

int32_t ImportPreviousConfiguration(int32_t location, CVQStatus* ctx) {
    // Clears bits 0 and 1 of RunMode before anything else, so this takes effect even when no
    // folder is found or chosen.
    Cfg(ctx)["Hardware"]["RunMode"] &= -4;
    fs::path folder;
    if (!FindPreviousFolder(location, ctx, folder)) return 0;
    const fs::path file = folder / "ZMBConfig.ini";
    std::error_code ec;
    // Tested before the backup and the detection, so that a wrong folder neither uses up a backup
    // number nor resets the device masks.
    if (!fs::is_regular_file(file, ec)) {
        ReportError(ctx, "No previous configuration \"ZMBConfig.ini\" in " + folder.string() + ".");
        return 0;
    }
    // Must precede the detection, which already rewrites the Skip masks and may move the
    // instrument selector.
    BackUpBeforeImport(ctx);
    const PreviousIni ini(file);
    PreviousDevices found;
    DetectPreviousDevices(ini, found, ctx);
    if (found.stage) ImportStageSettings(ini, ctx);
    if (found.scanner) ImportScannerSettings(ini, ctx);
    ImportManualList(ini, "Controller.ObjectiveManual(0)", "Objective", true, ctx);
    ImportVideoDevices(ini, ctx);
    if (found.switchBox) ImportSwitchBox(ini, ctx);
    // Has to come before the switch, since it can turn instrument 0 into 1 and supplies the device
    // node that the branches write to.
    const CVQVar device = SettleInstrument(found, ctx);
    // The cases are positions in kInstruments. The first two share a controller and so an
    // importer; the last name in the table, index 4, has no controller import and falls to the
    // default.
    switch (found.instrument) {
        case 0:
        case 1:
            ImportVessarController(ini, found, device, ctx);
            break;
        case 2:
            ImportNewGenSpectrometer(ini, device, ctx);
            ImportNewGenAccessories(ini, ctx);
            break;
        case 3:
            ImportTricenMotors(ini, ctx);
            ImportTricenSpectrometer(ini, device, ctx);
            break;
        default:
            break;
    }
    ImportDetectorFiles(ini, folder, found, ctx);
    return 0;
}

}  // namespace service
