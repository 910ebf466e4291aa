// CMonoWork: slits, mirrors and shutters, the sub-items installed, the
// modes, the optical layouts and the instrument status.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "hardware/QVMono/mono_work.h"
#include "hardware/devicebase/qv_source_names.h"
#include "hardware/support/com_error_status.h"
#include "platform/os/text.h"
#include "platform/os/wide_format.h"

namespace {
// The level of the accessories' trace lines.
constexpr int32_t kAccessoryTrace = 2200;
}  // namespace

// Answers 1 or 0 from the accessory tables without asking the hardware. An item that none of the
// branches knows keeps the starting value 1 and so counts as installed.
HRESULT CMonoWork::IsSubItemInstalled(MonoSubItemType item, int16_t* installed) {
    if (!installed) return E_POINTER;
    RequireTables("CMonoWork::IsSubItemInstalled");
    int32_t value = 1;
    // The range test needs the slit items to be numbered without gaps. SlitMovetoPosition casts a
    // slit location straight to this type, so both enumerations must give the slits the same
    // numbers.
    if (item >= Slit_Front_Entrance && item <= Slit_Second_Intermediate)
        value = m_slits->IsInstalled(item);
    else if (item == Mirror_Entrance || item == Mirror_Exit)
        value = m_mirrors->IsInstalled(item - Mirror_Entrance);
    else if (item == Turret)
        value = m_gratings->GetTurretInstalled();
    else if (item == Front_Shutter || item == Side_Shutter)
        value = m_shutters->IsInstalled(item - Front_Shutter);
    *installed = value != 0 ? 1 : 0;
    return S_OK;
}

// ---- slits ----

// A bandpass width is converted with the wavelength units and the current
// grating, so the converter is told both first.
qvUnits CMonoWork::SlitWidthUnits() {
    const qvUnits units = DefaultUnits(qvutSlitWidth);
    // Other units need no preparation. For a bandpass width a missing converter raises E_POINTER
    // here, before any slit command is built.
    if (units == qvuBandpass) {
        SetConverterProperty(qvpBandpassUnits,
                             Variant(static_cast<int32_t>(DefaultUnits(qvutWavelength))));
        SetCurrentGratingInUnitsConverter();
    }
    return units;
}

// Works out which physical slit, here or on the second monochromator, stands for the requested
// location, brings the width into the limits, then sends the move or, for a manual slit, just
// stores the width. A slit that is not installed is no error: the call ends with S_OK.
HRESULT CMonoWork::SlitMovetoPosition(int32_t slit, double width) {
    return Run("CMonoWork::SlitMovetoPosition", [&]() -> HRESULT {
        RequireTables("CMonoWork::SlitMovetoPosition");
        if (!CSlits::IsLocation(slit))
            Fail(E_INVALIDARG, "No slit at that location", "CMonoWork::SlitMovetoPosition");
        // A NaN compares false with everything, so if the limit check refused it, the clamp
        // further down would turn it into the upper limit.
        if (std::isnan(width))
            Fail(E_INVALIDARG, "The slit width is not a number", "CMonoWork::SlitMovetoPosition");
        int32_t target = slit;
        // The integrated double passes the move to its child and then carries on with the same
        // slit number, so its own controller gets the command too.
        if (IsIntegratedDoubleMono(m_DBId)) {
            if (Forwarding())
                Check(m_childMono->MovetoSlitWidth(static_cast<SlitLocation>(slit), width));
        } else if (m_isDoubleMono) {
            // The exit mirror decides which pair of slits the light uses. ReadMirrorPosition
            // answers Front when no exit mirror is installed, so such a device works with the
            // front slits.
            int32_t exitMirror = Front;
            ReadMirrorPosition(1, &exitMirror);
            const int32_t entranceSide = exitMirror == Front ? Front_Entrance : Side_Entrance;
            const int32_t exitSide = exitMirror == Front ? Front_Exit : Side_Exit;
            // With a second monochromator the exit slits are that one's, so nothing is sent to
            // this device's controller and its last position stays as it was.
            if ((slit == Front_Exit || slit == Side_Exit) && m_hasChild) {
                if (m_childMono)
                    Check(m_childMono->MovetoSlitWidth(static_cast<SlitLocation>(slit), width));
                return S_OK;
            }
            if (slit == First_Intermediate || slit == Second_Intermediate) {
                if (m_hasChild && m_isChild) {
                    if (m_childMono)
                        Check(m_childMono->MovetoSlitWidth(static_cast<SlitLocation>(slit), width));
                    SlitMovetoPosition(entranceSide, width);
                    SlitMovetoPosition(exitSide, width);
                    return S_OK;
                }
                // An intermediate slit stands for two slits that must match: the child's entrance
                // and this device's exit. With the exit mirror at Front, First_Intermediate sets
                // the child's Front_Entrance and then this device's Front_Exit, both to the same
                // width.
                if (m_hasChild && m_childMono)
                    Check(m_childMono->MovetoSlitWidth(static_cast<SlitLocation>(entranceSide),
                                                       width));
                target = exitSide;
            }
        }
        // A slit already at the width gets no command. The comparison uses the width as requested,
        // while the clamped one is stored: with an upper limit of 3.0, a request for 5.0 stores
        // 3.0, and a second request for 5.0 passes this test and is sent again. The integrated
        // double skips the shortcut.
        if (!IsIntegratedDoubleMono(m_DBId) && m_slits->GetLastPosition(target) == width)
            return S_OK;
        Variant within;
        double lower = 0.0, upper = 0.0;
        // The limits are asked for the target slit, which may differ from the slit the caller
        // named.
        Check(IsTargetWithinLimits(qvMonoMoveTypeSlit, width, &within, &lower, &upper,
                                   Variant(target)));
        // Out-of-range widths are pulled to the nearer limit instead of being refused: with limits
        // 0.0 and 3.0, 5.0 becomes 3.0 and -1.0 becomes 0.0. If the check answers with something
        // other than a boolean, the width stays as it is.
        if (within.vt == VT_BOOL && !within.boolVal) width = width < lower ? lower : upper;
        int16_t installed = 0;
        IsSubItemInstalled(static_cast<MonoSubItemType>(target), &installed);
        if (!installed) return S_OK;
        // A manual slit has no motor to command; the tables keep the width, and SlitReadPosition
        // answers from there.
        if (m_slits->IsManualSlit(target)) {
            m_slits->SetManualWidth(target, width);
            return S_OK;
        }
        // The units are settled before StartCommand because all commands share the same two
        // parameter lists: a command started between StartCommand and ExecuteCommand would empty
        // the inputs already added.
        const qvUnits units = SlitWidthUnits();
        StartCommand();
        AddInput(qv_pid_slit_number, Variant(target));
        AddInput(qv_pid_slit_position, Variant(width));
        AddInput(qv_pid_units_default, Variant(static_cast<int32_t>(units)));
        ExecuteCommand(qv_std_slit_move_abs_position);
        // Stored only after the controller took the move, since a failing command raises first.
        // Otherwise the shortcut above would skip the retry.
        m_slits->SetLastPosition(target, width);
        return S_OK;
    });
}

// Maps the location to a physical slit in the same way as SlitMovetoPosition, but reads one slit
// only. In some double-monochromator cases it returns S_OK without writing to width, so callers
// need to give that variable a value beforehand.
HRESULT CMonoWork::SlitReadPosition(int32_t slit, double* width) {
    if (!width) return E_POINTER;
    return Run("CMonoWork::SlitReadPosition", [&]() -> HRESULT {
        RequireTables("CMonoWork::SlitReadPosition");
        if (!CSlits::IsLocation(slit))
            Fail(E_INVALIDARG, "No slit at that location", "CMonoWork::SlitReadPosition");
        if (IsIntegratedDoubleMono(m_DBId)) {
            double value = 0.0;
            SlitReadLayoutPosition(slit, &value);
            // SlitReadLayoutPosition answers -1.0 for a slit the active layout hides, and the
            // child is then asked instead. The negated comparison also sends a NaN reading to the
            // child.
            if (!(value > -1.0) && Forwarding())
                Check(m_childMono->GetCurrentSlitWidth(static_cast<SlitLocation>(slit), &value));
            *width = value;
            m_slits->SetLastPosition(slit, value);
            return S_OK;
        }
        int32_t read = slit;
        if (m_isDoubleMono) {
            // The second monochromator does not answer for its entrance slits: the caller's value
            // stays untouched.
            if ((slit == Front_Entrance || slit == Side_Entrance) && m_isChild) return S_OK;
            if ((slit == Front_Exit || slit == Side_Exit) && m_hasChild) {
                if (m_childMono)
                    Check(m_childMono->GetCurrentSlitWidth(static_cast<SlitLocation>(slit), width));
                return S_OK;
            }
            // An intermediate slit is read as this device's own exit slit on the side its exit
            // mirror points to. The child's matching entrance slit is not consulted, and a device
            // that is itself a child leaves the value untouched.
            if (slit == First_Intermediate || slit == Second_Intermediate) {
                if (m_isChild) return S_OK;
                int32_t exitMirror = Front;
                ReadMirrorPosition(1, &exitMirror);
                read = exitMirror == Front ? Front_Exit : Side_Exit;
            }
        }
        if (m_slits->IsManualSlit(read)) {
            *width = m_slits->GetManualWidth(read);
            return S_OK;
        }
        const qvUnits units = SlitWidthUnits();
        StartCommand();
        AddInput(qv_pid_slit_number, Variant(read));
        AddInput(qv_pid_units_default, Variant(static_cast<int32_t>(units)));
        ExecuteCommand(qv_std_slit_read_position);
        // Four decimals, in a text as long as the reply needs.
        const double reply = GetOutputAs(qv_pid_slit_position, VT_R8).dblVal;
        // Tested before the formatting, so that neither "nan" nor "inf" reaches the number parser.
        if (!std::isfinite(reply))
            Fail(E_FAIL, "The controller answered a slit width that is not a number",
                 "CMonoWork::SlitReadPosition");
        // The first snprintf call writes nothing and returns the length needed; a negative error
        // result becomes 0. A reply of 1.23456 needs 6 characters, for "1.2346".
        std::string text(static_cast<size_t>(std::max(std::snprintf(nullptr, 0, "%.4f", reply), 0)),
                         '\0');
        // The size includes the terminating zero, which lands on the string's own terminator.
        std::snprintf(text.data(), text.size() + 1, "%.4f", reply);
        *width = MonoParseNumber(kestrola::os::cp1252ToUtf16(text));
        // The rounded value is what gets stored. After a reply of 1.23456 a move to 1.2346 counts
        // as done, while a move to 1.23456 is sent.
        m_slits->SetLastPosition(read, *width);
        return S_OK;
    });
}

// Tells which slits cannot be read on this device in the active layout, so that SlitReadPosition
// turns to the child for them. Without a child nothing is hidden, nor before a layout is recorded,
// as m_activeLayout starts at -1. Entrance slits and Second_Intermediate are not hidden in any
// layout.
bool CMonoWork::IsLayoutHiddenSlit(int32_t slit) const {
    if (!m_hasChild) return false;
    if (m_DBId == 73) {
        if (m_activeLayout == 1) return slit == Front_Exit || slit == First_Intermediate;
        if (m_activeLayout == 2) return slit == Side_Exit || slit == First_Intermediate;
        return false;
    }
    if (m_DBId == 71) {
        // Layouts 1 and 2 hide the same two slits here, and layout 3 leaves First_Intermediate
        // readable. For the device number above, the layout instead decides which exit slit is
        // hidden.
        if (m_activeLayout == 1 || m_activeLayout == 2)
            return slit == Side_Exit || slit == First_Intermediate;
        if (m_activeLayout == 3) return slit == Side_Exit;
    }
    return false;
}

HRESULT CMonoWork::SlitReadLayoutPosition(int32_t slit, double* width) {
    if (!width) return E_POINTER;
    // Failures carry SlitReadPosition's name. The reading is neither rounded nor stored here; the
    // integrated branch of SlitReadPosition stores it.
    return Run("CMonoWork::SlitReadPosition", [&]() -> HRESULT {
        const qvUnits units = SlitWidthUnits();
        // The -1.0 is a marker for "not visible here", not a width, and no command is sent for it.
        if (IsLayoutHiddenSlit(slit)) {
            *width = -1.0;
            return S_OK;
        }
        StartCommand();
        AddInput(qv_pid_slit_number, Variant(slit));
        AddInput(qv_pid_units_default, Variant(static_cast<int32_t>(units)));
        ExecuteCommand(qv_std_slit_read_position);
        *width = GetOutputAs(qv_pid_slit_position, VT_R8).dblVal;
        return S_OK;
    });
}

HRESULT CMonoWork::SlitReadSpeed(int32_t slit, double* frequency) {
    if (!frequency) return E_POINTER;
    return Run("CMonoWork::SlitReadSpeed", [&]() -> HRESULT {
        RequireTables("CMonoWork::SlitReadSpeed");
        // A manual slit answers with the speed SlitSetSpeed last put in the tables; the controller
        // is not involved.
        if (m_slits->IsManualSlit(slit)) {
            *frequency = m_slits->GetManualSpeed(slit);
            return S_OK;
        }
        StartCommand();
        AddInput(qv_pid_slit_number, Variant(slit));
        ExecuteCommand(qv_std_slit_read_speed);
        *frequency = GetOutputAs(qv_pid_slit_frequency, VT_R8).dblVal;
        return S_OK;
    });
}

HRESULT CMonoWork::SlitSetSpeed(int32_t slit, double frequency) {
    return Run("CMonoWork::SlitSetSpeed", [&]() -> HRESULT {
        RequireTables("CMonoWork::SlitSetSpeed");
        // For a manual slit the frequency is only remembered. For the others it goes to the
        // controller as given and no copy is kept, so SlitReadSpeed has to ask the hardware.
        if (m_slits->IsManualSlit(slit)) {
            m_slits->SetManualSpeed(slit, frequency);
            return S_OK;
        }
        StartCommand();
        AddInput(qv_pid_slit_number, Variant(slit));
        AddInput(qv_pid_slit_frequency, Variant(frequency));
        ExecuteCommand(qv_std_slit_set_speed);
        return S_OK;
    });
}

HRESULT CMonoWork::SlitCalibrateToZero(int32_t slit) {
    return Run("CMonoWork::SlitCalibrateToZero", [&]() -> HRESULT {
        RequireTables("CMonoWork::SlitCalibrateToZero");
        // With no motor to calibrate, a manual slit simply takes the width 0.0 in the tables.
        if (m_slits->IsManualSlit(slit)) {
            m_slits->SetManualWidth(slit, 0.0);
            return S_OK;
        }
        StartCommand();
        AddInput(qv_pid_slit_number, Variant(slit));
        ExecuteCommand(qv_std_slit_calibrate);
        return S_OK;
    });
}

// ---- mirrors ----

std::u16string CMonoWork::MirrorText(int32_t mirror, int32_t position) const {
    // A number outside the known ones gives an empty word rather than an error: (1, Side) gives
    // "Mirror Exit: Lateral", and (2, Front) gives "Mirror : Axial".
    const char16_t* which = mirror == 0 ? u"Entrance" : mirror == 1 ? u"Exit" : u"";
    const char16_t* where = position == Front ? u"Axial" : position == Side ? u"Lateral" : u"";
    return kestrola::os::formatW(u"Mirror %s: %s", which, where);
}

// Moves this device's mirror only when needed, then passes the same move to the second
// monochromator in every case, even if nothing had to be done here.
HRESULT CMonoWork::MovetoMirrorPosition(int32_t mirror, int32_t position) {
    return Run("CMonoWork::MovetoMirrorPosition", [&]() -> HRESULT {
        RequireTables("CMonoWork::MovetoMirrorPosition");
        if (!CMirrors::IsMirror(mirror))
            Fail(E_INVALIDARG, "No mirror of that number", "CMonoWork::MovetoMirrorPosition");
        // The stored position saves a trip to the hardware, except on the integrated double, where
        // the move is sent whatever was stored or read.
        const bool already =
            !IsIntegratedDoubleMono(m_DBId) && m_mirrors->GetMirrorPosition(mirror) == position;
        int16_t installed = 0;
        IsSubItemInstalled(mirror == 1 ? Mirror_Exit : Mirror_Entrance, &installed);
        if (!already && installed && m_mirrors->GetMirrorType(mirror) != MirrorTypeFixedLateral) {
            int32_t current = 0;
            // The table may lag behind the hardware, so the real position is read before deciding.
            // ReadMirrorPosition runs its own command in the shared lists, so it has to come
            // before StartCommand.
            ReadMirrorPosition(mirror, &current);
            if (IsIntegratedDoubleMono(m_DBId) || current != position) {
                StartCommand();
                AddInput(qv_pid_index_device_number, Variant(mirror));
                AddInput(qv_pid_index_device_position, Variant(position));
                // Recorded once the controller took the move: a refused move
                // leaves the reading, so the same move is sent again.
                ExecuteCommand(qv_std_acc_mirror_move);
                m_mirrors->SetMirrorPosition(mirror, position);
            } else {
                m_mirrors->SetMirrorPosition(mirror, position);
            }
        }
        // The child's result is handed back as a code and not raised. By then this device's own
        // mirror has already moved.
        if (Forwarding())
            return m_childMono->MovetoMirrorPosition(static_cast<MirrorLocation>(mirror),
                                                     static_cast<MirrorLocation>(position));
        return S_OK;
    });
}

// Only a mirror that is installed and not fixed causes a command. A missing one reads as Front and
// a fixed lateral one as Side, and the slit methods pick their front or side slits from that
// answer.
HRESULT CMonoWork::ReadMirrorPosition(int32_t mirror, int32_t* position) {
    if (!position) return E_POINTER;
    return Run("CMonoWork::ReadMirrorPosition", [&]() -> HRESULT {
        RequireTables("CMonoWork::ReadMirrorPosition");
        if (!CMirrors::IsMirror(mirror))
            Fail(E_INVALIDARG, "No mirror of that number", "CMonoWork::ReadMirrorPosition");
        int16_t installed = 0;
        IsSubItemInstalled(mirror == 1 ? Mirror_Exit : Mirror_Entrance, &installed);
        if (!installed) {
            *position = Front;
            return S_OK;
        }
        if (m_mirrors->GetMirrorType(mirror) == MirrorTypeFixedLateral) {
            *position = Side;
            return S_OK;
        }
        StartCommand();
        AddInput(qv_pid_index_device_number, Variant(mirror));
        ExecuteCommand(qv_std_acc_get_mirror_position);
        *position = GetOutputAs(qv_pid_index_device_position, VT_I4).lVal;
        // Keeps the table in step with the hardware; MovetoMirrorPosition compares its target with
        // this value.
        m_mirrors->SetMirrorPosition(mirror, *position);
        return S_OK;
    });
}

// Sends each controllable mirror to its default without first reading where it is. The mirror
// table must exist, since it is used here without a check.
void CMonoWork::MoveMirrorsToDefaultPositions() {
    for (int32_t mirror = 0; mirror < kMonoMirrorCount; ++mirror) {
        if (!m_mirrors->IsInstalled(mirror) ||
            m_mirrors->GetMirrorType(mirror) != MirrorTypeControllable)
            continue;
        const int32_t location = m_mirrors->GetDefaultLocation(mirror);
        // A refused move is told and raised, which ends the start-up's
        // moves; the mirror keeps the position last read, so a later move to
        // its default is sent rather than taken as done.
        Reporting("CMonoWork::MoveMirrorsToDefaultPositions", [&] {
            StartCommand();
            AddInput(qv_pid_index_device_number, Variant(mirror));
            AddInput(qv_pid_index_device_position, Variant(location));
            ExecuteCommand(qv_std_acc_mirror_move);
            m_mirrors->SetMirrorPosition(mirror, location);
        });
    }
}

// Judges by the recorded target in m_mirrorTarget, which starts as Front, and sends no command.
// Without tables, or for an unknown mirror number, the answer is VARIANT_FALSE with S_OK.
HRESULT CMonoWork::CheckLightPath(int32_t position, int32_t mirror, VARIANT_BOOL* ok) {
    if (!ok) return E_POINTER;
    if (!m_mirrors || !CMirrors::IsMirror(mirror)) {
        *ok = VARIANT_FALSE;
        return S_OK;
    }
    int16_t installed = 0;
    IsSubItemInstalled(mirror == 1 ? Mirror_Exit : Mirror_Entrance, &installed);
    // A mirror that is not installed counts as Side here, whereas ReadMirrorPosition answers Front
    // for it.
    const int32_t at = !installed || m_mirrors->GetMirrorType(mirror) == MirrorTypeFixedLateral
                           ? int32_t{Side}
                           : m_mirrorTarget[mirror];
    *ok = at == position ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// ---- shutters ----

HRESULT CMonoWork::MoveShutter(const char* function, qvStdCmdSet command, int32_t state,
                               HRESULT (IQVMonoReqd::*forward)()) {
    // A refused command raises before the state is recorded, and the child is then not moved
    // either. If only the child fails, the new state stays recorded, because this device's shutter
    // did move.
    return Run(function, [&]() -> HRESULT {
        StartCommand();
        ExecuteCommand(command);
        m_shutterState = state;
        m_Log.LogWide(kAccessoryTrace, u": %s", m_Name.c_str());
        // The child tells its own failure; the caller learns the light path
        // did not follow.
        const HRESULT child = Forwarding() ? (m_childMono.get()->*forward)() : S_OK;
        // Success codes other than S_OK from the child are flattened to S_OK; only failures get
        // through.
        return FAILED(child) ? child : S_OK;
    });
}

HRESULT CMonoWork::ShutterOpen() {
    // The enumerator needs its namespace: inside the class the bare name ShutterOpen would mean
    // this method. The same holds for ShutterClose below.
    return MoveShutter("CMonoWork::ShutterOpen", qv_std_acc_shutter_open,
                       QVSYSTEMLIBLib::ShutterOpen, &IQVMonoReqd::OpenShutter);
}

HRESULT CMonoWork::ShutterClose() {
    return MoveShutter("CMonoWork::ShutterClose", qv_std_acc_shutter_close,
                       QVSYSTEMLIBLib::ShutterClose, &IQVMonoReqd::CloseShutter);
}

// Asks this device's controller alone; m_shutterState is not updated from the answer and the child
// is not consulted.
HRESULT CMonoWork::ReadShutterPosition(int32_t* state) {
    if (!state) return E_POINTER;
    return Run("CMonoWork::ReadShutterPosition", [&]() -> HRESULT {
        StartCommand();
        ExecuteCommand(qv_std_acc_get_shutter_position);
        *state = GetOutputAs(qv_pid_index_device_position, VT_I4).lVal;
        return S_OK;
    });
}

HRESULT CMonoWork::SetShutterToAuto() {
    return MoveShutter("CMonoWork::SetShutterToAuto", qv_std_mono_shutter_auto, ShutterAuto,
                       &IQVMonoReqd::SetShutterToAuto);
}

HRESULT CMonoWork::SetMonoToManual(bool manual) {
    return Run("CMonoWork::SetMonoToManual", [&]() -> HRESULT {
        // Built by hand because StartCommand would put the device number first, while here it
        // follows the flag.
        ClearInputs();
        ClearOutputs();
        AddInput(qv_pid_mono_enabled, Variant(static_cast<int16_t>(manual ? 1 : 0)));
        AddDeviceNumber();
        ExecuteCommand(qv_std_mono_enable);
        m_Log.LogWide(kAccessoryTrace, u": %s", m_Name.c_str());
        return S_OK;
    });
}

// ---- backlash and layouts ----

HRESULT CMonoWork::PutBacklashEnabled(VARIANT_BOOL enabled) {
    Run("CMonoWork::EnableBacklash", [&]() -> HRESULT {
        // This return leaves only the lambda, so without a controller the setting still reaches
        // the child below.
        if (!HasController()) return S_OK;
        ClearInputs();
        // The flag travels as the number it is, so VARIANT_TRUE goes out as -1.
        AddInput(qv_pid_parameter_value, Variant(static_cast<int16_t>(enabled)));
        AddDeviceNumber();
        ExecuteCommand(qv_std_mono_backlash_enable_set);
        return S_OK;
    });
    if (Forwarding()) m_childMono->put_BacklashEnabled(com::VariantBool(enabled));
    return S_OK;
}

HRESULT CMonoWork::GetBacklashEnabled(VARIANT_BOOL* enabled) {
    if (!enabled) return E_POINTER;
    *enabled = VARIANT_FALSE;
    return Run("CMonoWork::IsBacklashEnabled", [&]() -> HRESULT {
        // Without a controller the answer is the VARIANT_FALSE set above, with S_OK. The child is
        // not asked.
        if (!HasController()) return S_OK;
        ClearInputs();
        AddDeviceNumber();
        ExecuteCommand(qv_std_mono_backlash_enable_get);
        *enabled = GetOutputAs(qv_pid_parameter_value, VT_BOOL).boolVal;
        return S_OK;
    });
}

HRESULT CMonoWork::SetActiveLayout(int32_t layout, int32_t turret) {
    return Run("CMonoWork::SetActiveLayout", [&]() -> HRESULT {
        StartCommand();
        AddInput(qv_pid_index_device_position, Variant(layout));
        // The turret number, not a line density, goes into the density parameter of this command.
        AddInput(qv_pid_grating_density, Variant(turret));
        HRESULT child = S_OK;
        // Only an integrated double with a reachable child records turret and layout.
        // IsLayoutHiddenSlit relies on that record to decide which device is read for a slit.
        if (IsIntegratedDoubleMono(m_DBId) && Forwarding()) {
            child = m_childMono->SetActiveLayout(layout, turret);
            m_turretPosition = turret;
            m_activeLayout = layout;
        }
        HRESULT command = S_OK;
        if (HasController()) {
            // Clears the thread's COM error object, so a description left by an earlier call
            // cannot be taken for this command's.
            com::SetErrorInfo(0, nullptr);
            // The controller is called directly because its exact status is needed for the result
            // below.
            command = m_pController->ExecuteCommandEx(qv_std_mono_set_layout, m_pInputList.get(),
                                                      m_pOutputList.get());
            Check(command);
        }
        // Any status but S_OK from the child becomes S_FALSE, even a failure, while a failure of
        // the own controller has already been raised. Callers must compare with S_OK to notice it.
        return child != S_OK || command != S_OK ? S_FALSE : S_OK;
    });
}

HRESULT CMonoWork::GetActiveLayout(int32_t* layout) {
    if (!layout) return E_POINTER;
    return Run("CMonoWork::GetActiveLayout", [&]() -> HRESULT {
        StartCommand();
        // A controller status above success is handed on as 1 with the layout.
        com::SetErrorInfo(0, nullptr);
        // A missing controller is an E_POINTER failure here, unlike in SetActiveLayout, which then
        // skips the command.
        const HRESULT command =
            m_pController ? m_pController->ExecuteCommandEx(qv_std_mono_get_layout,
                                                             m_pInputList.get(), m_pOutputList.get())
                          : E_POINTER;
        Check(command);
        *layout = GetOutputAs(qv_pid_index_device_position, VT_I4).lVal;
        return command != S_OK ? S_FALSE : S_OK;
    });
}

// ---- laser, lid, key switch, system type: the code only, nothing recorded ----

// One status command: the laser's carry the device type first, a setter its
// value last; a getter answers its value as `type`.
Variant CMonoWork::StatusCommand(qvStdCmdSet command, bool laser, const Variant* value,
                                 VARTYPE type) {
    // A null value marks a getter. Setters pass VT_EMPTY as the type, which is not used for them,
    // and get an empty Variant back.
    ClearInputs();
    if (laser) AddInput(qv_pid_index_device_type, Variant(int32_t{qvDevTypeLaser}));
    AddDeviceNumber();
    if (value) AddInput(qv_pid_parameter_value, *value);
    ExecuteCommand(command);
    return value ? Variant() : GetOutputAs(qv_pid_parameter_value, type);
}

HRESULT CMonoWork::PutMonoLaserPowerRate(int32_t rate) {
    const Variant value(rate);
    // ComErrorStatus turns a raised error into the returned code, so clients of these status
    // methods get an HRESULT where the operations wrapped in Run raise.
    return ComErrorStatus(
        [&] { StatusCommand(qv_std_laser_set_power_rate, true, &value, VT_EMPTY); });
}

HRESULT CMonoWork::GetMonoLaserPowerRate(int32_t* rate) {
    if (!rate) return E_POINTER;
    // The output is assigned only after the command succeeded; on failure the caller's value stays
    // as it was.
    return ComErrorStatus(
        [&] { *rate = StatusCommand(qv_std_laser_get_power_rate, true, nullptr, VT_I4).lVal; });
}

HRESULT CMonoWork::PutMonoLaserEnable(int16_t flag) {
    // The controller is given the flag as it came: any value but 0 is on.
    const Variant value(flag);
    return ComErrorStatus([&] { StatusCommand(qv_std_laser_set_enable, true, &value, VT_EMPTY); });
}

HRESULT CMonoWork::GetMonoLaserEnable(VARIANT_BOOL* enabled) {
    if (!enabled) return E_POINTER;
    return ComErrorStatus(
        [&] { *enabled = StatusCommand(qv_std_laser_get_enable, true, nullptr, VT_BOOL).boolVal; });
}

HRESULT CMonoWork::GetInterlockLidStatus(VARIANT_BOOL* open) {
    if (!open) return E_POINTER;
    return ComErrorStatus([&] {
        *open = StatusCommand(qv_std_interlock_lid_get_status, false, nullptr, VT_BOOL).boolVal;
    });
}

HRESULT CMonoWork::GetKeySwitchStatus(VARIANT_BOOL* on) {
    if (!on) return E_POINTER;
    return ComErrorStatus([&] {
        *on = StatusCommand(qv_std_key_switch_get_status, false, nullptr, VT_BOOL).boolVal;
    });
}

HRESULT CMonoWork::GetSystemType(int16_t* type) {
    if (!type) return E_POINTER;
    *type = -1;
    // A failing command leaves the -1 set above, so the caller can tell that no type was read.
    return ComErrorStatus(
        [&] { *type = StatusCommand(qv_std_mono_get_system_type, false, nullptr, VT_I2).iVal; });
}

HRESULT CMonoWork::ConfigHWNovRam() {
    return Run("CMonoWork::ConfigHWNovRam", [&]() -> HRESULT {
        // A missing controller is raised as E_POINTER, in the same way as a failing one.
        Check(m_pController ? m_pController->ControllerConfigure() : E_POINTER);
        return S_OK;
    });
}

// The display mode lives in the error-info object, so reading or setting it sends no command to
// the controller.
HRESULT CMonoWork::ReadDisplayMode(int32_t* mode) {
    if (!mode) return E_POINTER;
    *mode = m_pErrorInfo->GetDisplayMode();
    return S_OK;
}

HRESULT CMonoWork::SetDisplayMode(int32_t mode) {
    m_pErrorInfo->SetDisplayMode(mode);
    return S_OK;
}

void CMonoWork::SetConverterProperty(qvHardwareProperty property, const VARIANT& value) {
    Check(m_pConverter ? m_pConverter->SetHardwareProperty(property, value) : E_POINTER);
}

// Returns the value by copy and raises when the converter is missing or refuses, so callers never
// get an empty Variant in place of an error.
Variant CMonoWork::GetConverterProperty(qvHardwareProperty property) {
    Variant value;
    Check(m_pConverter ? m_pConverter->GetHardwareProperty(property, &value) : E_POINTER);
    return value;
}
