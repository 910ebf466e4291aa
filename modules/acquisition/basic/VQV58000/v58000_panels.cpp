// The panels of the triple spectrometer: the motors configuration with the
// boards section, the set-up panel's selector visibility and security
// limits, the premonochromator ("Foremono") panel, the spectrograph menu,
// the slit alignment pages and the instrument settings.

#include <cstdio>
#include <strings.h>
#include <string>

#include "modules/acquisition/shared/panel_frame.h"
#include "sdk/vq_codes.h"
#include "modules/acquisition/shared/sorvex/sorvex_boards_panel.h"
#include "v58000.h"

namespace {

// Draws the spectrometer's panels through a CVQPanelWriter, whose controls edit a parameter node,
// start an operation through OperProc, or do both. The handlers read the parameters and selector
// values from the tree on entry, so a panel follows the configuration. The set-up handler also
// corrects selector masks and security limits before it draws, and the premonochromator handler
// refreshes the displayed position. CalibrationType, chosen on the instrument settings panel,
// decides which form the two counter calibration menus take. The strings below are the command
// texts that accompany the bound operations.
constexpr const char* kOperLink = "&CVQInstrument::Oper,GetParam_(VQI_LINK),GetParam_()";
constexpr const char* kOperMoveMono = "&CVQInstrument::Oper,GetParam_(VQI_MOVE_MONO),GetParam_()";
constexpr const char* kOperMonoZero = "&CVQInstrument::Oper,GetParam_(VQI_MONO_ZERO),GetParam_()";
constexpr const char* kOperSpectroZero = "&CVQInstrument::Oper,GetParam_(VQI_SPECTRO_ZERO),GetParam_()";
constexpr const char* kOperMonoAfBf = "&CVQInstrument::Oper,GetParam_(VQI_MONO_AFBF),GetParam_()";
constexpr const char* kOperCheckShutter =
    "&CVQInstrument::Oper,GetParam_(VQI_CHECK_LASER_SHUTTER),GetParam_()";
constexpr const char* kOperMonoCounter =
    "&CVQInstrument::Oper,GetParam_(VQI_CALIBRATE_MONO_COUNTER),GetParam_()";
// Differs from kOperMonoCounter only in its last argument, a literal 0. The Run image uses this
// text and the edit field the other, while both bind the same operation with argument 0.
constexpr const char* kOperMonoCounterRun =
    "&CVQInstrument::Oper,GetParam_(VQI_CALIBRATE_MONO_COUNTER),GetParam_(0)";
constexpr const char* kOperSpectroCounter =
    "&CVQInstrument::Oper,GetParam_(VQI_CALIBRATE_SPECTRO_COUNTER),GetParam_()";
// The byte is the angstrom sign in Latin-1, written as an escape so that the source file's
// encoding plays no part. The escape ends at the first blank, which is no hex digit.
const char* const kUnitAngstrom = "\xC5      ";

// Ignores case but nothing else: "NM" equals "nm", while "cm-1" would not equal "1/cm".
bool SameUnit(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The start of a counter calibration menu: the zero-order entry in "Switch"
// mode, then "Calibrate to:" with the Counter/Real choice in "Counter" mode.
void CalibrationHead(CVQPanelWriter& panel, int32_t type, const CVQVar& unitChoice, int32_t zeroOperation,
                     const char* zeroCommand, int32_t choiceRow) {
    // Type 1 is "Switch" and type 0 is "Counter", the values of the radio pair in OnInstrGratings.
    if (type == 1) {
        panel.Add(VQW_KIND_MENU_ENTRY, "Move to zero order", nullptr, 0x40);
        panel.Bind(OperProc, zeroOperation, 0, zeroCommand);
    }
    panel.Label("Calibrate to:");
    // For other types the menu head ends after the label, and the value field the caller adds next
    // follows it directly.
    if (type != 0) return;
    panel.Grid(choiceRow, 0, 2);
    // Both radio buttons share one node and differ in their last argument, 0 for Counter and 1 for
    // Real. The callers test the same node for 0 to choose the angstrom label.
    panel.Add(VQW_KIND_RADIO, "Counter", &unitChoice, 0, -1, 0);
    panel.NoCommand();
    panel.Add(VQW_KIND_RADIO, "Real", &unitChoice, 0, -1, 1);
    panel.NoCommand();
    panel.Close();
}

}  // namespace

// Gives each switching motor a row with its two mode boxes and a button for either end position,
// then appends the boards section for the single board in link.
int32_t CVQV58000::OnConfigTree(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter panel(w, ctx, Key(), this);
    OpenPanelFrame(panel, {"Motors config", 0x180400, 0x10010400, 0x188000, 1}, ctx);
    panel.Grid(836, 0, 5);
    for (const char* heading : {"Motor", "Inverse", "Manual", "Move low", "Move high"})
        panel.Add(VQW_KIND_SMALL_LABEL, heading);
    // The index serves twice, as the position in kSwitchingMotors and as the offset of the
    // operation code, so the table's order must agree with the order OperProc expects.
    for (int32_t i = 0; i < 12; ++i) {
        const CVQVar motor = Motor(ctx, kSwitchingMotors[i]);
        const CVQVar mode = motor["Mode"];
        // Bit 0 of Mode drops the whole row before a widget is written, which keeps the five
        // columns aligned. The index is not compacted: with motor 2 left out, motor 3 still binds
        // VQI_SWITCH_MOTOR + 3.
        if (static_cast<int32_t>(mode) & 1) continue;
        panel.Label(motor["Name"].GetString().c_str());
        // The boxes edit bits 31 and 3 of the motor's Mode word, the two bits WriteClass carries
        // over at start for classes marked savedBits.
        panel.Add(VQW_KIND_CHECK, "", &mode, 0, static_cast<int32_t>(0x80000000u));
        panel.NoCommand();
        panel.Add(VQW_KIND_CHECK, "", &mode, 0, 8);
        panel.NoCommand();
        panel.Add(VQW_KIND_BUTTON, "<", nullptr, 0, 0, 0, nullptr, "Move to low switch");
        // The command text is the same in every row. The operation code tells the motor and the
        // argument the direction, 0 for the low switch and 1 for the high one.
        panel.Bind(OperProc, VQI_SWITCH_MOTOR + i, 0, "&CVQInstrument::Oper,GetParam_(100+i),GetParam_(0)");
        panel.Add(VQW_KIND_BUTTON, ">", nullptr, 0, 0, 0, nullptr, "Move to high switch");
        panel.Bind(OperProc, VQI_SWITCH_MOTOR + i, 1, "&CVQInstrument::Oper,GetParam_(100+i),GetParam_(1)");
    }
    panel.Close();
    // The first Close ends the grid and this one the frame, so the boards section is built outside
    // the motors frame.
    panel.Close();
    const CVQSorvex* boards[] = {&link};
    BuildBoardsPanel(panel, boards, 1, {1341, 1350, 1353, 1357});
    return 0;
}

// Updates the Skip masks, the limits and the device's security nodes first, and only then draws
// the limit row, so the row shows values already converted to the current unit.
int32_t CVQV58000::OnSetupTree(IVQWidger* w, CVQStatus* ctx) {
    const CVQVar par = Par(ctx);
    const CVQVar spectrograph = Motor(ctx, "Spectrograph");
    const auto entrance = static_cast<int32_t>(Value("Entrance", ctx, 2));
    // The reset has to precede the bits ORed in below, or it would wipe them out. With the default
    // tables, starting from 0, a lateral entrance (2) adds 4 and a disabled additive mode adds 1:
    // Skip becomes 5, and only Triple Subtractive remains.
    if (entrance < 2) spectrograph["Skip"] = 0;
    if (entrance == 2) spectrograph["Skip"] |= 4;
    if (static_cast<int32_t>(par["EnableAdditiveMode"]) == 0) spectrograph["Skip"] |= 1;
    const auto mode = static_cast<int32_t>(Value("Spectrograph", ctx, 3));
    const CVQVar fluorescence = Motor(ctx, "Fluorescence");
    // Both triple modes (0 and 1) open all fluorescence choices and clear bit 0 of the PreMono
    // Mode. The conditions that follow may mask the choices again, so they must stay after this
    // reset.
    if (mode <= 1) {
        fluorescence["Skip"] = 0;
        Motor(ctx, "PreMono")["Mode"] &= ~1;
    }
    // The value 3 covers bits 0 and 1, which are both entries of the default fluorescence table,
    // Direct and Adaptation.
    if (mode == 2) fluorescence["Skip"] |= 3;
    // When both of these motors have bit 0 set, the fluorescence choices are masked whatever the
    // spectrograph mode is.
    if ((static_cast<int32_t>(Motor(ctx, "com2nd3rdStage1")["Mode"]) & 1) &&
        (static_cast<int32_t>(Motor(ctx, "com2nd3rdStage2")["Mode"]) & 1))
        fluorescence["Skip"] |= 3;

    const double laser = Value("Laser", ctx);
    const std::string shown = DisplayUnit(ctx);
    const CVQVar unitNode = par["SecurityLimitUnit"];
    const std::string unit = unitNode.GetString().c_str();
    auto convert = [&](double v, const char* from, const char* to) {
        return Root()->ConvertUnits(v, from, to, nullptr, nullptr, 0, nullptr, 0, 0);
    };
    const char* edited[] = {"CCDSecurityLimitCurrentUnit", "PMTSecurityLimitCurrentUnit"};
    // The edited limits are converted only when the display unit has changed. Storing the new unit
    // afterwards keeps the next call from converting them a second time.
    if (!SameUnit(shown, unit)) {
        if (SameUnit(unit, "nm") && SameUnit(shown, "1/cm")) {
            // A limit in nm is a distance from the laser line, but a wavenumber can only be
            // derived from a whole wavelength. With the laser at 512 and a limit of 5, it is 517
            // that gets converted, and the opposite branch subtracts 512 again to return to 5.
            for (const char* node : edited) par[node] = convert(laser + static_cast<double>(par[node]), "nm", "1/cm");
            unitNode = shown.c_str();
        } else if (SameUnit(unit, "1/cm") && SameUnit(shown, "nm")) {
            for (const char* node : edited) par[node] = convert(par[node], "1/cm", "nm") - laser;
            unitNode = shown.c_str();
        }
    }
    // Read again because a branch above may have replaced it. For a display unit other than nm or
    // 1/cm the stored unit stays, and the panel labels the limit with that one.
    const std::string now = unitNode.GetString().c_str();
    const char* limits[] = {"CCDSecurityLimit", "PMTSecurityLimit"};
    for (int i = 0; i < 2; ++i) {
        // CheckLaserSafety adds these limits to the laser wavelength and subtracts them from it,
        // so they are kept in nm whatever unit the user edits. If the stored unit is neither nm
        // nor 1/cm, the previous limits remain.
        if (SameUnit(now, "nm")) par[limits[i]] = static_cast<double>(par[edited[i]]);
        if (SameUnit(now, "1/cm")) par[limits[i]] = convert(par[edited[i]], "1/cm", "nm") - laser;
    }
    const CVQVar device = InstrumentDevice(ctx);
    device["Security"]["PMTLimits"] = static_cast<double>(par["PMTSecurityLimit"]);
    device["Security"]["Limits"] = static_cast<double>(par["CCDSecurityLimit"]);
    // Bit 0 of each device Mode mirrors its use flag. A flag that is neither 0 nor 1 leaves the
    // bit as it was.
    for (const auto& [use, node] : {std::pair{"UseCCDSecurity", "Security"}, {"UsePMTSecurity", "PMTSecurity"}}) {
        const int32_t on = par[use];
        if (on == 1) device[node]["Mode"] |= 1;
        if (on == 0) device[node]["Mode"] &= ~1;
    }

    // This is the test CheckLaserSafety makes, so the panel offers the limit that applies to the
    // detector in use.
    const bool multichannel = static_cast<int32_t>(SelectedDevice("Detector", ctx)["Zonesd"][0]) > 1;
    CVQPanelWriter panel(w, ctx, Key(), this);
    panel.Label("Security limits");
    panel.Grid(multichannel ? 1356 : 1373, 0, 4);
    const CVQVar limit = par[multichannel ? "CCDSecurityLimitCurrentUnit" : "PMTSecurityLimitCurrentUnit"];
    const CVQVar use = par[multichannel ? "UseCCDSecurity" : "UsePMTSecurity"];
    // The flag 0x100 is added while the limit is not in use, just as OnInstrGratings adds it for
    // unused gratings.
    panel.Add(VQW_KIND_EDIT, nullptr, &limit, static_cast<int32_t>(use) == 1 ? 0x8000001 : 0x8000101, 5);
    panel.Bind(OperProc, VQI_CHECK_LASER_SHUTTER, 0, kOperCheckShutter);
    panel.Label(now.c_str());
    panel.Label(multichannel ? "CCD" : "PMT");
    panel.Add(VQW_KIND_CHECK, "", &use, 0, 1);
    panel.NoCommand();
    panel.Close();
    return 0;
}

// Shows the premonochromator position in the display unit along with its calibration popup and the
// link switch. The position field edits MonoPos, a converted copy, and not the motor value itself.
int32_t CVQV58000::OnPreMono(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter panel(w, ctx, Key(), this);
    const CVQVar par = Par(ctx);
    panel.Grid(869, 0, 3);
    par["BackupUnit"].SetDefault("nm");
    const std::string unit = DisplayUnit(ctx);
    const CVQVar premono = Motor(ctx, "PreMono");
    const double grating = Value("MonoGrating", ctx);
    const double laser = Value("Laser", ctx);
    const double position = Value("Premono", ctx);
    const double af = premono["Af"], bf = premono["Bf"], df = premono["Df"];
    // MonoPos is recomputed only if something it depends on differs from the backup. Without this
    // test every redraw would overwrite a position the user has typed but not yet moved to. Exact
    // comparison of doubles suits here, since the backups are plain copies of the same values.
    const bool changed = !SameUnit(unit, par["BackupUnit"].GetString().c_str()) ||
                         grating != static_cast<double>(par["BackupPremonoGrating"]) ||
                         laser != static_cast<double>(par["BackupLaser"]) ||
                         position != static_cast<double>(par["BackupPremono"]) ||
                         af != static_cast<double>(par["BackupPremonoAf"]) ||
                         bf != static_cast<double>(par["BackupPremonoBf"]) ||
                         df != static_cast<double>(par["BackupPremonoDf"]);
    if (changed) {
        par["MonoPos"] = Root()->ConvertUnits(position, "nm", unit.c_str(), nullptr, nullptr, 0, nullptr, 0, 0);
        // All backups are renewed together. Leaving one out would make the test above report a
        // change on every redraw.
        par["BackupUnit"] = unit.c_str();
        par["BackupLaser"] = laser;
        par["BackupPremonoGrating"] = grating;
        par["BackupPremono"] = position;
        par["BackupPremonoAf"] = af;
        par["BackupPremonoBf"] = bf;
        par["BackupPremonoDf"] = df;
    }
    const auto mode = static_cast<int32_t>(Value("Spectrograph", ctx, 3));
    const int32_t type = par["CalibrationType"];
    const bool linked = static_cast<int32_t>(par["LinkSpectroMono"]) == 1;
    // Mode 2, Single in the default table, has no premonochromator controls, yet the surrounding
    // grid is still opened and closed.
    if (mode != 2) {
        panel.Add(VQW_KIND_LINK, "Foremono", nullptr, 0x200000, 0, 0, nullptr, "Foremono");
        panel.NoCommand();
        panel.Open();
        panel.Add(VQW_KIND_COMMAND_POPUP, nullptr, nullptr, 0x1000, 1);
        panel.Open();
        const CVQVar unitChoice = par["MonoCalibrationUnit"];
        CalibrationHead(panel, type, unitChoice, VQI_MONO_ZERO, kOperMonoZero, 918);
        panel.Grid(924, 0x40000000, 3);
        const CVQVar value = par["MonoCalibrationValue"];
        panel.Add(VQW_KIND_EDIT, nullptr, &value, 0x8000040, 7);
        panel.Bind(OperProc, VQI_CALIBRATE_MONO_COUNTER, 0, kOperMonoCounter);
        // Angstrom applies only when the calibration type and the unit choice are both Counter (0
        // and 0). Every other combination uses the display unit.
        panel.Label(type == 0 && static_cast<int32_t>(unitChoice) == 0 ? kUnitAngstrom : unit.c_str());
        panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x41, 0, 0, "Run", "Calibrate Foremono");
        panel.Bind(OperProc, VQI_CALIBRATE_MONO_COUNTER, 0, kOperMonoCounterRun);
        // Three levels end here, innermost first: the value grid, the popup and the link entry.
        // The position field after them belongs to the outer grid again.
        panel.Close();
        panel.Close();
        panel.Close();
        const CVQVar monoPos = par["MonoPos"];
        // While linked, the field carries the extra flag 0x100 and no command, so the
        // premonochromator cannot be moved from here on its own.
        panel.Add(VQW_KIND_EDIT, nullptr, &monoPos, linked ? 0x28000101 : 0x28000001, 0);
        if (linked)
            panel.NoCommand();
        else
            panel.Bind(OperProc, VQI_MOVE_MONO, 0, kOperMoveMono);
    }
    // Bit 0x2000 of the application flags brings up the link image in every spectrograph mode, not
    // just in mode 1.
    const bool premonoAxis =
        (Root()->RootCall(VQR_APP_FLAGS, ctx, 0, 0, nullptr, nullptr, nullptr, nullptr) & 0x2000) != 0;
    if (mode == 1 || premonoAxis) {
        panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x40, 0, 0, linked ? "LINKED" : "UNLINKED",
                  linked ? "Spectro/Foremono linked" : "Spectro/Foremono unlinked");
        panel.Bind(OperProc, VQI_LINK, 0, kOperLink);
    }
    // Blanks take the third cell of the three-column grid when mode 0 shows no link image.
    if (mode == 0 && !premonoAxis) panel.Label("    ");
    panel.Close();
    return 0;
}

// Follows the same pattern as the premonochromator popup, with its own nodes and operations. The
// edit field and the Run image start the same operation with the same command text.
int32_t CVQV58000::OnSpectroMenu(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter panel(w, ctx, Key(), this);
    const CVQVar par = Par(ctx);
    const int32_t type = par["CalibrationType"];
    const CVQVar unitChoice = par["SpectroCalibrationUnit"];
    CalibrationHead(panel, type, unitChoice, VQI_SPECTRO_ZERO, kOperSpectroZero, 965);
    panel.Grid(972, 0, 3);
    const std::string unit =
        type == 0 && static_cast<int32_t>(unitChoice) == 0 ? kUnitAngstrom : DisplayUnit(ctx);
    const CVQVar value = par["SpectroCalibrationValue"];
    panel.Add(VQW_KIND_EDIT, nullptr, &value, 0x8000040, 7);
    panel.Bind(OperProc, VQI_CALIBRATE_SPECTRO_COUNTER, 0, kOperSpectroCounter);
    panel.Label(unit.c_str());
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 0x41, 0, 0, "Run", "Calibrate Spectro");
    panel.Bind(OperProc, VQI_CALIBRATE_SPECTRO_COUNTER, 0, kOperSpectroCounter);
    panel.Close();
    return 0;
}

// Any slit number other than 1 selects the second slit's value and text, while the bound operation
// receives the number itself.
int32_t CVQV58000::OnAlignSlit(IVQWidger* w, CVQStatus* ctx, int32_t slit) {
    CVQPanelWriter panel(w, ctx, Key(), this);
    panel.Grid(slit == 1 ? 1231 : 1249, 0, 3);
    panel.Label("   Calibrate to: ");
    const CVQVar value = Par(ctx)[slit == 1 ? "FirstSlitCalibrationValue" : "SecondSlitCalibrationValue"];
    panel.Add(VQW_KIND_EDIT, nullptr, &value, 0x8000000, 7);
    // Typing a value only stores it; the calibration starts with the Run image.
    panel.NoCommand();
    panel.Add(VQW_KIND_IMAGE, nullptr, nullptr, 1, 0, 0, "Run", "Calibrate Slit");
    panel.Bind(OperProc, VQI_CALIBRATE_SLIT_COUNTER, slit,
               slit == 1 ? "&CVQInstrument::Oper,GetParam_(VQI_CALIBRATE_SLIT_COUNTER),GetParam_(1)"
                         : "&CVQInstrument::Oper,GetParam_(VQI_CALIBRATE_SLIT_COUNTER),GetParam_(2)");
    panel.Close();
    return 0;
}

int32_t CVQV58000::OnInstrGratings(IVQWidger* w, CVQStatus* ctx) {
    CVQPanelWriter panel(w, ctx, Key(), this);
    const CVQVar par = Par(ctx);
    const CVQVar additive = par["EnableAdditiveMode"];
    // The default gives OnSetupTree a defined value to read, and 0 masks the additive mode.
    additive.SetDefault(0);
    panel.Add(VQW_KIND_CHECK, "Enable Additive mode", &additive, 0, 1);
    panel.NoCommand();
    panel.Grid(350, 0, 3);
    panel.Label("Calibration type");
    const CVQVar type = par["CalibrationType"];
    panel.Add(VQW_KIND_RADIO, "Counter", &type, 0, -1, 0);
    panel.NoCommand();
    panel.Add(VQW_KIND_RADIO, "Switch", &type, 0, -1, 1);
    panel.NoCommand();
    panel.Close();
    panel.Grid(356, 0, 2);
    panel.Label("Min PMT step size");
    // This node lies under the PMT acquisition parameters, outside the instrument's own branch.
    const CVQVar step = ParamRoot(ctx)["Params"]["VQPMTAcquisition"]["MinPMTStepSize"];
    panel.Add(VQW_KIND_EDIT, nullptr, &step, 0x8000000, 4);
    panel.NoCommand();
    panel.Close();
    const CVQVar holeMode = Motor(ctx, "Hole")["Mode"];
    // The mask -2 is ~1, an inverted mask for bit 0: the box is ticked while that bit of the
    // hole's Mode is clear.
    panel.Add(VQW_KIND_CHECK, "Manual hole", &holeMode, 0, -2);
    panel.NoCommand();
    // The base grating is offered only for the Counter type.
    if (static_cast<int32_t>(type) == 0) {
        panel.Grid(374, 0, 2);
        panel.Label("Base grating");
        const CVQVar base = par["BaseGrating"];
        base.SetDefault(1200);
        panel.Add(VQW_KIND_EDIT, nullptr, &base, 0x8000000, 4);
        panel.NoCommand();
        panel.Close();
    }
    panel.Label("Premono Gratings");
    panel.Grid(384, 0, 7);
    for (const char* heading : {"#", "Name", "Value", "Coeff", "Offset", "Shift", "Use"})
        panel.Add(VQW_KIND_SMALL_LABEL, heading);
    const CVQVar gratings = Motor(ctx, "MonoGrating");
    for (int32_t i = 0; i < gratings["Names"].GetSize(); ++i) {
        // "Skip" has a bit for the first 32 gratings only: any later one is in use.
        const bool hasBit = i < 32;
        // Testing hasBit first matters because shifting a 32-bit value by 32 or more is undefined.
        // The unsigned cast keeps bit 31 from being spread by the shift.
        const bool unused = hasBit && ((static_cast<uint32_t>(static_cast<int32_t>(gratings["Skip"])) >> i) & 1);
        const uint32_t flags = 0x8000000 | (unused ? 0x100 : 0);
        char number[16];
        std::snprintf(number, sizeof number, "%i", i + 1);
        panel.Label(number);
        // Name and value belong to the motor entry and are merely stored, whereas the three tables
        // below are instrument parameters whose edits also start VQI_MONO_AFBF.
        for (const char* node : {"Names", "Values"}) {
            const CVQVar cell = gratings[node][i];
            panel.Add(VQW_KIND_EDIT, nullptr, &cell, flags);
            panel.NoCommand();
        }
        // Defaults are set row by row, so a grating added later gets its own while edited rows
        // keep theirs.
        par["PremonoCoeff"][i].SetDefault(0.001);
        par["PremonoOffset"][i].SetDefault(0);
        par["PremonoShift"][i].SetDefault(0);
        for (const char* table : {"PremonoCoeff", "PremonoOffset", "PremonoShift"}) {
            const CVQVar cell = par[table][i];
            panel.Add(VQW_KIND_EDIT, nullptr, &cell, flags);
            panel.Bind(OperProc, VQI_MONO_AFBF, 0, kOperMonoAfBf);
        }
        // All rows edit the one Skip word. For the third grating the mask is ~(1u << 2) =
        // 0xFFFFFFFB, so a tick under "Use" means that bit 2 is clear.
        const CVQVar skip = gratings["Skip"];
        // Without a bit the box stands ticked over no bit (inverted mask 0), greyed.
        panel.Add(VQW_KIND_CHECK, nullptr, &skip, hasBit ? 0 : VQWF_DISABLED,
                  hasBit ? static_cast<int32_t>(~(1u << i)) : -1);
        panel.NoCommand();
    }
    panel.Close();
    return 0;
}
