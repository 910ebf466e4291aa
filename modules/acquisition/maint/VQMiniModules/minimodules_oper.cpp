// The command dispatcher of the service panels and the motor operations
// behind its buttons. No command reports an error: missing nodes read as 0,
// the results of moves and module calls are ignored.

#include <cmath>
#include <string>

#include "minimodules.h"
#include "platform/os/outside_name.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "sdk/name_key.h"
#include "sdk/vq_app_flags.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_par.h"

namespace {

constexpr uint32_t kInitialise = VQMS_NOT_VALID;          // initialise the motor on the way
constexpr uint32_t kBackToStored = VQMS_RESEND;           // and go back to its stored position
constexpr uint32_t kYesNo = MB_YESNO;                     // 4
constexpr uint32_t kYesNoWarning = MB_YESNO | MB_ICONEXCLAMATION;  // 0x34

}  // namespace

// Runs work with DisableLaser set, so that on the two instruments DisableLaser() handles, the
// ServiceEdges entry exists in the motor tree meanwhile. If the flag is already nonzero, because
// the user ticked the box or an outer guard took it, nothing is switched and nothing restored; a
// nested guard thus leaves the state to the outer one.
template <typename Work>
void CVQMiniModulesManager::LaserGuard(CVQStatus* ctx, Work work) {
    const CVQVar disable = OwnParams(ctx)["DisableLaser"];
    const bool taken = static_cast<int32_t>(disable) == 0;
    if (taken) {
        // The flag is written before the command because DisableLaser() reads it back from the
        // tree to choose between filling and removing the entry. The same order holds on the way
        // out.
        disable = 1;
        Oper(VQI_DISABLE_LASER, 0, ctx);
    }
    work();
    if (taken) {
        disable = 0;
        Oper(VQI_DISABLE_LASER, 0, ctx);
    }
}

// Reads the motor's actual position first and steps from there, so a value typed into the position
// field does not count. With the motor at 500, an increment of 20 and k = -10, the target is 500 -
// 200 = 300. MotorPosition is left at the reading from before the move.
int32_t CVQMiniModulesManager::ScanStep(CVQStatus* ctx, int32_t k) {
    const std::string motor = SelectedScanMotor(ctx);
    const CVQVar setup = Setup(ctx);
    // The number stored by the unit combo is handed on unchanged as the unit flags of the reading
    // and the move.
    const uint32_t unit = static_cast<uint32_t>(static_cast<int32_t>(setup["MOTOR_UNIT"]));
    setup["MotorPosition"] = MotorAt(motor.c_str(), ctx, unit);
    const uint32_t unit2 = static_cast<uint32_t>(static_cast<int32_t>(setup["MOTOR_UNIT"]));
    const double p = setup["MotorPosition"];
    const double increment = setup["MotorIncrement"];
    Move(motor.c_str(), p + k * increment, ctx, unit2);
    return 0;
}

// Goes to the absolute value held in MotorPosition without reading the motor. ScanStep overwrites
// the same node with its own reading.
int32_t CVQMiniModulesManager::MoveToPosition(CVQStatus* ctx) {
    const std::string motor = SelectedScanMotor(ctx);
    const CVQVar setup = Setup(ctx);
    const uint32_t unit = static_cast<uint32_t>(static_cast<int32_t>(setup["MOTOR_UNIT"]));
    Move(motor.c_str(), static_cast<double>(setup["MotorPosition"]), ctx, unit);
    return 0;
}

// step is a signed distance in motor steps: at 1200 a step of -50 goes to 1150. The motor's name
// is resolved before the guard changes the tree. The reading passes through the node and comes
// back as a 32-bit integer, so a fraction does not enter the target.
int32_t CVQMiniModulesManager::ParkStep(int32_t step, CVQStatus* ctx) {
    const std::string motor = ParkMotorOf(SelectedParkEntry(ctx), ctx);
    LaserGuard(ctx, [&] {
        const CVQVar setup = Setup(ctx);
        setup["ParkMotorPosition"] = MotorAt(motor.c_str(), ctx, VQMF_STEPS);
        const int32_t p = setup["ParkMotorPosition"];
        // Added as doubles: a position at the top of the range does not wrap.
        Move(motor.c_str(), static_cast<double>(p) + step, ctx, VQMF_STEPS);
    });
    return 0;
}

// Takes the field's value as an absolute target in steps; the motor is not read first.
int32_t CVQMiniModulesManager::MoveToParkPosition(CVQStatus* ctx) {
    const std::string motor = ParkMotorOf(SelectedParkEntry(ctx), ctx);
    const int32_t p = Setup(ctx)["ParkMotorPosition"];
    Move(motor.c_str(), p, ctx, VQMF_STEPS);
    return 0;
}

// Steps from the value in the panel's field, not from a fresh reading: 350 with a step of -5 goes
// to 345. step is 64 bits wide so that the negated 32-bit minimum fits, and a double holds that
// number exactly.
int32_t CVQMiniModulesManager::EdgeAngleStep(CVQStatus* ctx, int64_t step) {
    const double x = Setup(ctx)["EdgeAnglePosition"];
    Move("Edge42", x + static_cast<double>(step), ctx, VQMF_STEPS);
    OnIdle(0, 0, ctx);
    return 0;
}

int32_t CVQMiniModulesManager::EdgeAngleMove(CVQStatus* ctx) {
    Move("Edge42", static_cast<double>(Setup(ctx)["EdgeAnglePosition"]), ctx, VQMF_STEPS);
    OnIdle(0, 0, ctx);
    return 0;
}

// Records where the motor stands now, in steps, under the entry's name; ParkMotors later reads
// that node as an integer. An answer other than yes leaves the tree as it was.
int32_t CVQMiniModulesManager::ParkValidate(CVQStatus* ctx) {
    if (Ask("Do you want to set the current position as park position for this motor ?", "Set park position",
            kYesNo, ctx) != IDYES)
        return 0;
    LaserGuard(ctx, [&] {
        const std::string entry = SelectedParkEntry(ctx);
        const double p = MotorAt(ParkMotorOf(entry, ctx).c_str(), ctx, VQMF_STEPS);
        Setup(ctx)["ParkMotor"][entry.c_str()] = p;
    });
    return 0;
}

// Gives one motor both its moves before touching the next, in the order of the list. An entry
// without a stored park position reads as 0 and is therefore sent to step 0. One guard spans the
// whole loop, so the tree is switched once and not per motor.
int32_t CVQMiniModulesManager::ParkMotors(CVQStatus* ctx) {
    LaserGuard(ctx, [&] {
        const CVQVar setup = Setup(ctx);
        for (int32_t k = 0; k < setup["PARK_MOTOR_LIST"].GetSize(); ++k) {
            const std::string entry = setup["PARK_MOTOR_LIST"][k].GetString().c_str();
            const int32_t p = setup["ParkMotor"][entry.c_str()];
            const std::string motor = ParkMotorOf(entry, ctx);
            // The initialising move comes first, so that the steps of the second move refer to a
            // freshly initialised motor.
            Move(motor.c_str(), 0, ctx, kInitialise);
            Move(motor.c_str(), p, ctx, VQMF_STEPS);
        }
    });
    // Without a root just the message is skipped; MotorsParked is set either way.
    if (IVQRoot* root = MiniRoot())
        root->ShowMessage("Motors are now parked. A warning message will be displayed on next startup", ctx,
                          "Motors parked", 0, 0, 0, 0, 0);
    Setup(ctx)["MotorsParked"] = 1;
    return 0;
}

// The value saved is the one in the panel's field, while the slot comes from the Laser motor's
// current position in steps: with the laser at 2, STEPS[2] of Edge42 is replaced.
int32_t CVQMiniModulesManager::EdgeAngleSave(CVQStatus* ctx) {
    if (Ask("Are you sure you want to update the configuration with this new motor position?", "Edge Angle",
            kYesNo, ctx) != IDYES)
        return 0;
    const int32_t laser = static_cast<int32_t>(MotorAt("Laser", ctx, VQMF_STEPS));
    MotorEntry(ctx, "Edge42")["STEPS"][laser] = static_cast<double>(Setup(ctx)["EdgeAnglePosition"]);
    return 0;
}

// Changes the stored offset by one count; no motor moves here. The argument selects the
// spectrometer (0) or the premonochromator (1), each with its own current grating, and another
// value returns before a node is looked up.
int32_t CVQMiniModulesManager::Offset(int32_t argument, int32_t delta, CVQStatus* ctx) {
    if (argument != 0 && argument != 1) return 0;
    const CVQVar node = argument == 0
                            ? InstrumentDevice(ctx)["Df"][Grating(ctx)]
                            : Parameters(ctx)["Params"]["VQV58000"]["PremonoShift"][MonoGrating(ctx)];
    // One step as a 32-bit integer counts: past an end of the range it wraps.
    const int32_t v = node;
    // The sum is made unsigned because signed overflow is undefined in C++: 2147483647 + 1 becomes
    // -2147483648.
    node = static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(delta));
    return 0;
}

// Puts the edited coefficient in force. After an accepted change the backup still holds the old
// value; for argument 0 this makes the next SafeOffsetKoeffGUI see a difference and refresh both
// the field and the backup.
int32_t CVQMiniModulesManager::ApplyCoeff(int32_t argument, CVQStatus* ctx) {
    if (argument != 0 && argument != 1) return 0;
    const CVQVar own = OwnParams(ctx);
    const CVQVar edit = own[argument == 0 ? "tmpCoeff" : "MonotmpCoeff"];
    const CVQVar backup = own[argument == 0 ? "BckCoeff" : "MonoBckCoeff"];
    const CVQVar target = argument == 0 ? InstrumentDevice(ctx)["Af"][Grating(ctx)] : MotorEntry(ctx, "Premono")["Af"];
    const double t = edit;
    const double c = target;
    // The tolerance is half a percent of the current value: at 2.0 it is 0.01, so 2.005 passes
    // without a question and 2.02 asks. A current value of 0 leaves no tolerance, and a nonzero
    // edit then asks. It takes an explicit no to stop the change.
    if (std::fabs(t - c) > std::fabs(c * 0.005) &&
        Ask("The change to the Coeff value is large.  Are you sure you want to continue?", "Coeff warning", kYesNo,
            ctx) == IDNO) {
        // After a no, the field shows the current coefficient again, and the equal backup keeps
        // the next panel build from seeing a change.
        edit = c;
        backup = c;
        return 0;
    }
    target = static_cast<double>(edit);
    return 0;
}

// Fills or removes the ServiceEdges entry according to the DisableLaser flag, which the caller
// must have set beforehand. Instruments other than these two are left alone.
int32_t CVQMiniModulesManager::DisableLaser(CVQStatus* ctx) {
    const CVQVar motors = Settings(ctx)["Hardware"]["Motors"];
    const int32_t quintar = static_cast<int32_t>(GetHash("VQQuintar"));
    const int32_t zelt = static_cast<int32_t>(GetHash("VQVessarZelt"));
    if (Instrument(ctx) == quintar) {
        const CVQVar edges = motors["ServiceEdges"]["VQQuintar"];
        if (static_cast<int32_t>(OwnParams(ctx)["DisableLaser"]) == 1) {
            edges.CopyFrom(motors["Laser"]["VQQuintar"]);
            // The copy brings the laser's Name along, so the new name has to be written after it.
            edges["Name"] = "Edges";
        } else {
            edges.Remove(1);
        }
    }
    if (Instrument(ctx) == zelt) {
        const CVQVar edges = motors["ServiceEdges"]["VQVessarZelt"];
        if (static_cast<int32_t>(OwnParams(ctx)["DisableLaser"]) == 1) {
            edges.CopyFrom(motors["Edge41"]["VQVessarZelt"]);
            edges["Name"] = "Edges";
            edges["Mode"] &= ~0x800;
            // The number of positions stays that of Edge41, but each shows the laser's name at the
            // same index.
            for (int32_t i = 0; i < edges["Names"].GetSize(); ++i)
                edges["Names"][i] = MotorEntry(ctx, "Laser")["Names"][i].GetString().c_str();
        } else {
            edges.Remove(1);
        }
    }
    return 0;
}

// Sends the spectrometer to the current grating's diode position, then switches the diode in. Both
// nodes are set to 1 at the end so that the radios of DiodeGUI agree with the new state.
int32_t CVQMiniModulesManager::GoToDiode(CVQStatus* ctx) {
    const CVQVar diode = InstrumentDevice(ctx)["Diode"];
    const int32_t single = diode;
    // The Diode node can carry a number of its own beside its elements. With 1200 on the node and
    // 0 in element 0, element 0 becomes 1200; a nonzero element is kept. This has to precede the
    // move, which reads the element.
    if (single > 0 && static_cast<int32_t>(diode[0]) == 0) diode[0] = single;
    Move("Spectro", static_cast<double>(InstrumentDevice(ctx)["Diode"][Grating(ctx)]), ctx, VQMF_STEPS);
    Move("Diode", 1, ctx, VQMF_VALUE);
    OwnParams(ctx)["DiodeOnOff"] = 1;
    OwnParams(ctx)["ShutterOnOff"] = 1;
    return 0;
}

// laser is an index into the Laser entry's Names, as the rows of LaserConfocalityGUI pass it. The
// root is used untested because Oper has checked it before dispatching. The file name must be
// formed as in that panel, or its icon would no longer tell whether the template exists.
int32_t CVQMiniModulesManager::CreateConfoTemplate(int32_t laser, CVQStatus* ctx) {
    if (Ask("Dou you want to create an AutoAlignment template for this laser with the current settings ?", nullptr,
            kYesNoWarning, ctx) != IDYES)
        return 0;
    IVQRoot* root = MiniRoot();
    char16_t folder[1024] = {};
    root->RootCall(VQR_GET_FOLDER, ctx, 0, 0, folder, nullptr, nullptr, nullptr);
    // A narrow text of the configuration, in the single-byte code page.
    const std::u16string name =
        kestrola::os::cp1252ToUtf16(MotorEntry(ctx, "Laser")["Names"][laser].GetString().c_str());
    // The laser's name comes from the instrument's configuration: it names
    // the file and must not lead out of the templates folder.
    const std::u16string leaf = u"AutoAlignment_Laser_" + name + u".ini";
    if (!kestrola::os::isPlainName(leaf)) {
        const std::u16string text = u"The laser name \"" + name +
                                    u"\" cannot be part of a file name: no template was written.";
        root->ShowMessage(text.c_str(), ctx, nullptr, MB_OK | MB_ICONERROR, 0, 0, VQB_WIDE, 0);
        return 0;
    }
    // No separator is added after the folder, so the text from the root has to end with one.
    std::u16string file = folder;
    file += u"Parameters\\Acquisition\\Templates\\";
    file += leaf;
    root->RootCall(VQR_PANEL_FILE, ctx, 1, 0, const_cast<char16_t*>(file.c_str()), nullptr, nullptr, nullptr);
    return 0;
}

// The check box has already changed its flag when this runs; the question decides whether the
// motor's Mode follows. On yes a single bit is set or cleared and the rest of the word kept. On a
// refusal the flag is flipped back, so that the box shows its former state again.
int32_t CVQMiniModulesManager::SetIcsFlag(int32_t index, bool source, CVQStatus* ctx) {
    if (index < 0 || index > 8) return 0;  // beyond the table: nothing to change
    const CVQVar flag = OwnParams(ctx)["ICS"][source ? "Source" : "Response"][index];
    if (Ask("Changing these ICS motor settings will cause all existing ICS files to be unusable. Are you sure you "
            "want to continue?",
            "ICS Warning", kYesNo, ctx) == IDYES) {
        const CVQVar mode = MotorEntry(ctx, kIcsMotors[index])["Mode"];
        const int32_t bit = source ? kIcsSourceBit : kIcsResponseBit;
        const int32_t word = mode;
        mode = static_cast<int32_t>(flag) == 0 ? (word & ~bit) : (word | bit);
    } else {
        flag = static_cast<int32_t>(flag) == 0 ? 1 : 0;
    }
    return 0;
}

// The meaning of argument depends on the command: a distance in steps, a selector, a row index or
// a switch state. LaserGuard also comes through here, so a command may run inside another one. The
// root is tested once for the cases that use it.
int32_t CVQMiniModulesManager::Oper(int32_t command, int32_t argument, CVQStatus* ctx) {
    IVQRoot* root = MiniRoot();
    if (!root) return 0;
    switch (command) {
        case VQI_FBW:
            return ScanStep(ctx, -10);
        case VQI_BW:
            return ScanStep(ctx, -1);
        case VQI_FW:
            return ScanStep(ctx, 1);
        case VQI_FFW:
            return ScanStep(ctx, 10);
        case VQI_PARK_STEP:
            return ParkStep(argument, ctx);
        case VQI_PARK_MOTORS:
            return ParkMotors(ctx);
        case VQI_MOVE_TO_POS:
            return MoveToPosition(ctx);
        case VQI_MOVE_TO_PARK_POS:
            return MoveToParkPosition(ctx);
        case VQI_NORMALIZE_PROFILE:
            NormalizeProfile(ctx, static_cast<double>(OwnParams(ctx)["CursorValue"]));
            return 0;
        case VQI_OFFSET_BW:
            return Offset(argument, -1, ctx);
        case VQI_OFFSET_FW:
            return Offset(argument, 1, ctx);
        case VQI_SPECTRO_SCALE:
            // The two values differ in which of the two words carries 0x2000; other arguments call
            // nothing.
            if (argument == 0) root->RootCall(VQR_APP_FLAGS, ctx, 0, 0x2000, nullptr, nullptr, nullptr, nullptr);
            if (argument == 1) root->RootCall(VQR_APP_FLAGS, ctx, 0x2000, 0, nullptr, nullptr, nullptr, nullptr);
            return 0;
        case VQI_ZERO:
            if (argument == 0) Move("Spectro", 0, ctx, kInitialise);
            if (argument == 1) Move("PreMono", 0, ctx, kInitialise);
            return 0;
        case VQI_ACQ_GO_TO_DIODE:
            return GoToDiode(ctx);
        case VQI_ACQ_SET_DIODE:
            if (Ask("Dou you want to use current position as diode one ?", nullptr, kYesNoWarning, ctx) == IDYES)
                InstrumentDevice(ctx)["Diode"][Grating(ctx)] = MotorAt("Spectro", ctx, VQMF_STEPS);
            return 0;
        case VQI_ACQ_DIODE:
            Move("Diode", argument, ctx, VQMF_VALUE);
            // Both nodes take the diode's state, so switching it on also selects "Shutter opened"
            // in the panel.
            OwnParams(ctx)["ShutterOnOff"] = argument;
            OwnParams(ctx)["DiodeOnOff"] = argument;
            return 0;
        case VQI_ACQ_SHUTTER:
            // Two ranges share this command. Up to 1 it goes to the detector with the sense
            // inverted: 0 (closed) sends Mode 1 and 1 (opened) sends Mode 0. From 2 on it drives
            // LaserShutter, shifted by 2, so 3 moves it to value 1.
            if (argument <= 1) {
                CVQParList params("Mode", CVQPar(argument == 0 ? 1 : 0));
                root->CallModule("Detector", "Run", &params, ctx, VQM_NAME_IS_SELECTOR);
            } else {
                Move("LaserShutter", argument - 2, ctx, VQMF_VALUE);
            }
            return 0;
        case VQI_APPLY_COEFF:
            return ApplyCoeff(argument, ctx);
        case VQI_CREATE_CONFO_TEMPLATE:
            return CreateConfoTemplate(argument, ctx);
        case VQI_DISABLE_LASER:
            return DisableLaser(ctx);
        case VQI_INIT_EDGES:
            Move("ServiceEdges", 0, ctx, kInitialise | kBackToStored);
            return 0;
        case VQI_SET_SOURCE:
            return SetIcsFlag(argument, true, ctx);
        case VQI_SET_RESPONSE:
            return SetIcsFlag(argument, false, ctx);
        case VQI_EDGE_ANGLE_BW:
            // Negated in 64 bits: the most negative increment steps forward.
            return EdgeAngleStep(ctx, -int64_t{static_cast<int32_t>(Setup(ctx)["EdgeAngleInc"])});
        case VQI_EDGE_ANGLE_FW:
            return EdgeAngleStep(ctx, static_cast<int32_t>(Setup(ctx)["EdgeAngleInc"]));
        case VQI_MOVE_TO_EDGE_ANGLE_POS:
            return EdgeAngleMove(ctx);
        case VQI_EDGE_ANGLE_SAVE:
            return EdgeAngleSave(ctx);
        case VQI_PARK_VALIDATE:
            return ParkValidate(ctx);
        default:
            return 0;
    }
}
