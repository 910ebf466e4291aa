// Motors and the stage (MoveMotor, GetMotorPosition, GetMotorStatus,
// MoveXY): the motor tables of the tree read as the root reads them, moves
// and queries through the root's motor services.

#include "automation/automation_ctrl.h"
#include "automation/automation_values.h"
#include "automation/script_dialogs.h"
#include "sdk/vq_codes.h"
#include "sdk/vq_int_range.h"
#include "sdk/vq_motor_codes.h"
#include "sdk/vq_par.h"

namespace VQAUTOMATIONLib {

using namespace kestrola::com;

namespace {

// The current position table of motor `name`.
CVQVar TableOf(const CVQVar& config, const char* name) {
    // Follows three lookups: the selector value s of the motor picks an entry of MotorPos, the
    // first child of that entry is n, and n picks the table under Motors. With selector 2 and a
    // first child of 1, the result is Motors[name][1]. A motor without a selector looks up with
    // -1.
    const int32_t s = config["Hardware"]["Selectors"][name].Get(-1);
    const int32_t n = config["Common"]["MotorPos"][s][0];
    return config["Hardware"]["Motors"][name][n];
}

// Looked up by motor name, not by selector value as in TableOf. Bit i hides position i;
// GetMotorPosition joins this mask to the table's own "Skip" for mode 3 and for modes 20 to 29.
uint32_t SideMask(const CVQVar& config, const char* name) {
    return static_cast<uint32_t>(static_cast<int32_t>(config["Common"]["MotorPos"][name]["Side"]["Skip"]));
}

// Position index of visible position k under mask, -1 when there is none.
int32_t VisibleIndex(const CVQVar& table, uint32_t mask, int32_t k) {
    if (k < 0) return -1;
    int32_t seen = 0;
    for (int32_t i = 0; i < table["Names"].GetSize(); ++i) {
        // Only the first 32 positions have a mask bit, and a shift by 32 or more would be
        // undefined, so later positions count as visible. With mask 5 (bits 0 and 2) and k = 1,
        // positions 0 and 2 are passed over, position 1 is visible number 0, and 3 is returned.
        if (i < 32 && (mask & (1u << i))) continue;
        if (seen++ == k) return i;
    }
    return -1;
}

// Gives -1 instead of a count when the table has no "Mode" or its lowest bit is set. Otherwise
// four names under mask 5 give 2.
int32_t VisibleCount(const CVQVar& table, uint32_t mask) {
    if (!table["Mode"].Exists() || (static_cast<int32_t>(table["Mode"]) & 1)) return -1;
    int32_t count = 0;
    const int32_t n = table["Names"].GetSize();
    for (int32_t i = 0; i < n; ++i)
        if (!(i < 32 && (mask & (1u << i)))) ++count;
    return count;
}

}  // namespace

// Mode is read by decimal digits: a hundred adds silent, a ten adds no-wait, and the last digit
// picks the action. Mode 113 is a silent move by position name that does not wait. Cases that
// return inside the switch never reach move(), so the two prefix flags have no effect there.
HRESULT CVQAutomationCtrl::MoveMotor(BSTR MotorName, double PositionValue, BSTR PositionName,
                                     int32_t Mode, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    const std::string motor = Narrow(MotorName);
    const CVQVar config = Configuration();
    const CVQVar T = TableOf(config, motor.c_str());
    uint32_t flags = 0;
    if (Mode >= 100) {
        flags |= VQMS_SILENT;
        Mode -= 100;
    }
    if (Mode >= 10) {
        flags |= VQMS_NO_WAIT;
        Mode -= 10;
    }
    // Captures by reference, so it uses the flags and PositionValue as the switch leaves them. A
    // laser move is followed by an instrument refresh before the script stop is checked.
    auto move = [&] {
        root->MoveStage(motor.c_str(), PositionValue, status, flags, nullptr, 0, 0, 0);
        if (SameName(motor, "Laser")) {
            CVQParList none;
            root->CallModule("VQAcquisition", "RefreshInstrument", &none, status, 0);
        }
        CheckScriptStop(status);
    };
    // Digits 0 and 9, and a negative Mode, fall to the default: a move to PositionValue with just
    // the prefix flags.
    switch (Mode % 10) {
        case 1: flags |= VQMF_STEPS; break;
        case 2: flags |= VQMF_VISIBLE_ENTRY; break;
        case 3: {
            const std::string wanted = Narrow(PositionName);
            const CVQVar names = T["Names"];
            const int32_t count = names.GetSize();
            int32_t found = -1;
            for (int32_t i = 0; i < count && found < 0; ++i)
                if (SameName(NodeText(names[i]), wanted)) found = i;
            // A name that is not in the table moves nothing and leaves the result at 0. Otherwise
            // the index of the first match replaces PositionValue and is sent as an entry index.
            if (found < 0) return S_OK;
            flags |= VQMF_ENTRY_INDEX;
            PositionValue = found;
            break;
        }
        case 4: flags |= 0x200; break;
        case 5: {
            flags |= 0x400;
            // For the laser nothing moves: the current entry index is asked for, and the value of
            // that entry in the configuration table is overwritten with PositionValue.
            if (SameName(motor, "Laser")) {
                const std::optional<int32_t> i = VQWholeInt32(
                    root->MoveMotor("Laser", status, VQMF_ENTRY_INDEX, nullptr, nullptr));
                // A laser without a position list answers its steps, no
                // index: there is no position whose value could change.
                const CVQVar values = TableOf(config, "Laser")["Values"];
                if (!i || *i < 0 || *i >= values.GetSize()) {
                    *result = -1;
                    return S_OK;
                }
                values[*i] = PositionValue;
                return S_OK;
            }
            static constexpr std::pair<const char*, int32_t> kAxes[] = {
                {"X", 1}, {"Y", 2}, {"Z", 3}, {"XYStage", 0}};
            // A stage axis gets a "Setup" call instead of a move. Other motors leave the loop
            // unmatched and are moved with flag 0x400.
            for (const auto& [name, axis] : kAxes)
                if (SameName(motor, name)) {
                    CVQParList params("Axis", CVQPar(axis));
                    // To the stage module chosen under the selector "StageXY".
                    root->CallModule("StageXY", "Setup", &params, status, VQM_NAME_IS_SELECTOR);
                    return S_OK;
                }
            break;
        }
        // The stop goes out without a motor name, so MotorName plays no part in it.
        case 6:
            root->MoveStage(nullptr, 0, status, VQMS_STOP, nullptr, 0, 0, 0);
            return S_OK;
        // The position goes in through a pointer, and the answer comes back as the result, held to
        // the 32-bit range.
        case 7: {
            double target = PositionValue;
            *result = VQClampToInt32(
                root->MoveMotor(motor.c_str(), status, VQMF_STEPS, nullptr, &target));
            return S_OK;
        }
        // Stores the position in the acquisition setup first, then moves by visible entry. This is
        // the one case that returns MoveStage's own answer; it skips the laser refresh and the
        // script stop check in move().
        case 8:
            Parameters()["Params"]["VQAcquisition"]["Setup"][motor.c_str()] = PositionValue;
            *result = root->MoveStage(motor.c_str(), PositionValue, status, VQMF_VISIBLE_ENTRY,
                                      nullptr, 0, 0, 0);
            return S_OK;
        default: break;
    }
    move();
    return S_OK;
}

HRESULT CVQAutomationCtrl::GetMotorPosition(BSTR MotorName, int32_t Mode, VARIANT* result) {
    // VariantInit does not release earlier content, so the caller must pass a VARIANT that owns
    // nothing. The double 0.0 set next is the answer for early exits and for modes no branch
    // handles, such as 5 to 9.
    VariantInit(result);
    SetDouble(*result, 0.0);
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    const std::string motor = Narrow(MotorName);
    const char* name = motor.c_str();
    auto query = [&](uint32_t flags, double* target = nullptr) {
        return root->MoveMotor(name, status, flags, nullptr, target);
    };
    switch (Mode) {
        case 0: result->dblVal = query(VQMF_VALUE); return S_OK;
        case 1: result->dblVal = query(VQMF_STEPS); return S_OK;
        case 2: result->dblVal = VQClampToInt32(query(VQMF_VISIBLE_ENTRY)); return S_OK;
        case 3:
        case 4: {
            const CVQVar config = Configuration();
            const CVQVar T = TableOf(config, name);
            uint32_t mask = static_cast<uint32_t>(static_cast<int32_t>(T["Skip"]));
            // Mode 3 also leaves out the positions hidden by the side mask; mode 4 applies just
            // the table's own mask.
            if (Mode == 3) mask |= SideMask(config, name);
            result->dblVal = VisibleCount(T, mask);
            return S_OK;
        }
        default: break;
    }
    // Mode 53 asks with k = 3 and goes on as Mode 3, which no branch below takes, so this answer
    // stands.
    if (Mode >= 50) {
        double k = Mode - 50;
        result->dblVal = query(0x80001, &k);
        Mode -= 50;
    }
    if (Mode >= 40 || Mode >= 30 || Mode >= 20) {
        const CVQVar config = Configuration();
        const CVQVar T = TableOf(config, name);
        const uint32_t skip = static_cast<uint32_t>(static_cast<int32_t>(T["Skip"]));
        if (Mode >= 40) {
            const int32_t i = VisibleIndex(T, skip, Mode - 40);
            // The double is cleared before the text takes its place. Mode 42 gives the name of
            // visible position 2, or an empty text when there is none.
            VariantClear(result);
            SetText(*result, i < 0 ? std::string() : NodeText(T["Names"][i]));
        } else if (Mode >= 30) {
            const int32_t i = VisibleIndex(T, skip, Mode - 30);
            result->dblVal = i < 0 ? 0.0 : T["Values"][i].Get(0.0);
        } else {
            // Here both masks apply, and a missing position falls back to the first name rather
            // than to an empty text.
            const int32_t i = VisibleIndex(T, skip | SideMask(config, name), Mode - 20);
            VariantClear(result);
            SetText(*result, NodeText(T["Names"][i < 0 ? 0 : i]));
        }
        return S_OK;
    }
    if (Mode >= 10) {
        double k = Mode - 10;
        result->dblVal = query(0x80000, &k);
    }
    return S_OK;
}

HRESULT CVQAutomationCtrl::GetMotorStatus(BSTR MotorName, int32_t, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    int32_t state = 0;
    // The motor's state comes back through the fourth argument; the returned position is dropped.
    // Any nonzero state is reported as 1.
    root->MoveMotor(Narrow(MotorName).c_str(), status, VQMF_VALUE, &state, nullptr);
    *result = state != 0 ? 1 : 0;
    return S_OK;
}

HRESULT CVQAutomationCtrl::MoveXY(double X, double Y, int32_t Mode, int32_t* result) {
    *result = 0;
    if (!EnsureRoot()) return S_OK;
    IVQRoot* root = nullptr;
    CVQStatus* status = nullptr;
    if (!Binding(&root, &status)) return S_OK;
    // Both axes go out in one call. Its answer is not passed on, so the result stays 0.
    root->MoveStage("X", X, status, Mode == 1 ? VQMS_LASER_OFFSET : 0, "Y", Y, 0, 0);
    return S_OK;
}

}  // namespace VQAUTOMATIONLib
