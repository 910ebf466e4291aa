// The hub's motion commands: monochromator drives, polarizers, the sample
// changer (on the hub or on its external port) and focus mounts, with the
// positions kept here and every backlash taken out by finishing upwards.

#include <cmath>
#include <cstdlib>

#include "hardware/QVHardware/fluorescence/hub_controller.h"
#include "hardware/QVHardware/fluorescence/mono_calibration_request.h"
#include "hardware/support/error_prompt.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {

// Together with low() this splits a count into the frame's two bytes, high byte first: 1000 goes
// out as 3 and 232, since 3 x 256 + 232 = 1000. Bits above the sixteenth are masked off silently,
// so counts go through FrameSteps or FrameCount first.
uint8_t high(int32_t n) {
    return static_cast<uint8_t>((n / 256) & 0xFF);
}
uint8_t low(int32_t n) {
    return static_cast<uint8_t>((n % 256) & 0xFF);
}

// Sets a busy flag for the life of an operation, whatever its outcome.
class Busy {
public:
    // The second flag is optional. Calibrations pass one so that other threads see both the
    // calibration and the affected part as busy.
    explicit Busy(std::atomic<bool>& flag, std::atomic<bool>* also = nullptr)
        : m_Flag(flag), m_pAlso(also) {
        m_Flag = true;
        if (m_pAlso) *m_pAlso = true;
    }
    // Runs on every way out of the scope, early returns and exceptions included, so a failed move
    // cannot leave a flag stuck at true. The flags are set to false outright, not put back to an
    // earlier value.
    ~Busy() {
        m_Flag = false;
        if (m_pAlso) *m_pAlso = false;
    }

private:
    std::atomic<bool>& m_Flag;
    std::atomic<bool>* m_pAlso;
};

// 2 x |trunc(v)|, the step count of a move frame; -1 when its two bytes
// cannot hold it (or v is no number).
int32_t FrameSteps(double v) {
    // Written as a negated "less than" so that NaN, for which every comparison is false, is
    // refused too. The test has to come before the cast, because converting an out-of-range double
    // to int32_t is undefined.
    if (!(std::fabs(v) < 32768.0)) return -1;
    // The fraction is dropped before doubling: 46.5 gives 46 and then 92 steps, not 93.
    const int32_t steps = 2 * std::abs(static_cast<int32_t>(v));
    return steps <= 0xFFFF ? steps : -1;
}

// A step count as the frame's two bytes carry it; -1 when they cannot.
int32_t FrameCount(int64_t n) {
    // Takes 64 bits so that callers can pass sums and products that might not fit an int32_t and
    // have them refused here instead of overflowing earlier.
    return n >= 0 && n <= 0xFFFF ? static_cast<int32_t>(n) : -1;
}

}  // namespace

// Any byte that arrives in time counts as a sign of life; its value is not compared with the
// command.
bool CQVHubCtrlr::CheckHub() {
    sendFrame('<', {});
    return readByte().has_value();
}

// Called when a move on the external port is over. It sets bits 0 and 5 of the device's register,
// then switches the port off whether or not the device answered.
void CQVHubCtrlr::ReleaseExternal(uint8_t address) {
    if (SwitchExternalPort(true)) {
        // A register that does not answer its read is not rewritten from a
        // made-up 0: its other bits would be lost.
        const auto value = tryReadRegister(address);
        // A register with bit 0 already set is left alone. Otherwise the two bits are OR-ed in and
        // the rest kept: 0x10 becomes 0x31.
        if (value && !(*value & 0x01)) WriteRegister(address, static_cast<uint8_t>(*value | 0x21));
    }
    SwitchExternalPort(false);
}

// Sends a relative move worked out from the two absolute positions. From 500 to 546.5 the
// difference truncates to 46, so the frame carries 92 steps (bytes 0 and 92) and direction 1. The
// caller stores the new position only when this returns true.
bool CQVHubCtrlr::MoveMono(int32_t index, double target, double current) {
    const int32_t steps = FrameSteps(current - target);
    if (steps < 0) return false;  // beyond what the frame's two bytes hold
    // Positions less than one whole unit apart need no frame and count as reached.
    if (steps == 0) return true;
    try {
        setTimeout(kMoveTimeoutMs);
        // Firmware from 1.2 on is asked whether it is ready and must echo the '?' before the move
        // frame goes out; older firmware gets the move frame straight away.
        if (m_dFirmwareVersion >= 1.2) {
            sendFrame('?', {});
            const auto ready = readByte();
            if (!ready || *ready != '?') return false;
        }
        const uint8_t direction = current <= target ? 1 : 0;
        sendFrame(',', {low(index), high(steps), low(steps), direction});
        const auto reply = readByte();
        setTimeout(kPortTimeoutMs);
        // The hub acknowledges a command by echoing its character, so a timeout and a different
        // byte both count as failure.
        return reply && *reply == ',';
    } catch (const _com_error&) {
        return false;
    }
}

bool CQVHubCtrlr::CalibrateAxis(int32_t axis) {
    try {
        // Axes from 4 up skip the ready question. These are the polarizers, numbered index + 4,
        // and the hub's own sample changer, axis 6.
        if (m_dFirmwareVersion >= 1.2 && axis < 4) {
            sendFrame('?', {});
            const auto ready = readByte();
            if (!ready || *ready != '?') return false;
        }
        // A calibration gets two minutes to answer, twice the time of a move. The short port
        // timeout is put back once the read returns.
        setTimeout(kCalibrationTimeoutMs);
        sendFrame('#', {low(axis)});
        const auto reply = readByte();
        setTimeout(kPortTimeoutMs);
        return reply && *reply == '#';
    } catch (const _com_error&) {
        return false;
    }
}

// Positions are in degrees. With 400 steps per turn a quarter is 100 steps, so 90 to 45 degrees is
// step 100 to step 50. With a backlash of 10 the drive goes down 60 steps (sent as 120) and back
// up 10 (sent as 20), a net 50. An upward move goes straight to its target.
bool CQVHubCtrlr::MovePolarizer(int32_t axis, double target, double current, int32_t stepsPerRev,
                                int32_t backlash) {
    const int32_t quarter = stepsPerRev / 4;
    // Each end is truncated to a whole step before subtracting. The start of one move is then the
    // same step as the end of the previous one, and rounding does not add up over many moves.
    const double from = std::trunc(current * quarter / 90), to = std::trunc(target * quarter / 90);
    const bool down = from - to > 0;
    uint8_t direction = 3;
    double d = from - to;
    if (down) {
        // Direction 2 is down and 3 is up. A downward move overshoots by the backlash, so that the
        // closing move approaches the target from below, as upward moves do.
        direction = 2;
        d += backlash;
    }
    const int32_t n = FrameSteps(d);
    if (n < 0) return false;  // beyond what the frame's two bytes hold
    // The return upwards goes as 2 x backlash in two bytes: a negative
    // backlash would go out as a wrapped distance.
    if (down && FrameCount(2 * int64_t{backlash}) < 0) return false;
    try {
        setTimeout(kMoveTimeoutMs);
        sendFrame('5', {low(axis), high(n), low(n), direction});
        const auto reply = readByte();
        setTimeout(kPortTimeoutMs);
        if (!reply || *reply != '5') return false;
        // Takes back the overshoot. The distance is doubled by hand here because it does not pass
        // through FrameSteps, which doubled the first one.
        if (down && backlash != 0) {
            setTimeout(kMoveTimeoutMs);
            sendFrame('5', {low(axis), high(2 * backlash), low(2 * backlash), 3});
            setTimeout(kPortTimeoutMs);
            readByte();
        }
        return true;
    } catch (const _com_error&) {
        return false;
    }
}

// Moves between positions 1 to 4, a quarter turn apart. With 800 steps per turn and a backlash of
// 20, going from 4 to 2 runs 2 x 200 + 20 = 420 steps back and then 20 forward; going from 1 to 3
// runs 400 forward. Unlike the polarizer counts, these are not doubled.
bool CQVHubCtrlr::MoveSampleChanger(int32_t position, int32_t stepsPerRev, int32_t backlash,
                                    uint8_t address, bool external) {
    if (position == m_dSampleChangerPosition) return true;
    if (position < 1 || position > 4) return false;
    try {
        if (!m_bExternalProbeOk && external && !ProbeExternal(address)) return false;
        const bool forward = position > m_dSampleChangerPosition;
        int64_t steps = std::llabs(static_cast<int64_t>(m_dSampleChangerPosition - position)) *
                        (stepsPerRev / 4);
        if (!forward) steps += backlash;
        // Both distances are checked before the first frame is sent, so a backlash that does not
        // fit cannot stop the changer halfway through a backward move.
        const int32_t n = FrameCount(steps);
        // Beyond what the frame's two bytes hold.
        if (n < 0 || (!forward && FrameCount(backlash) < 0)) return false;
        // The two connections use different frames. An external changer takes '5' with its bus
        // address and direction 2 or 3; the hub's own takes ',' as axis 6 with direction 1 or 0.
        auto move = [&](int32_t count, bool ahead) {
            setTimeout(kMoveTimeoutMs);
            if (external)
                sendFrame('5',
                          {address, high(count), low(count), static_cast<uint8_t>(ahead ? 2 : 3)});
            else
                sendFrame(',', {6, high(count), low(count), static_cast<uint8_t>(ahead ? 1 : 0)});
            const auto reply = readByte();
            if (!reply || (*reply != '5' && *reply != ',')) return false;
            setTimeout(kPortTimeoutMs);
            return true;
        };
        // Both kinds of move end going forward, which is recorded as direction 1. The command
        // handler saves it to the changer's settings for the next home search.
        if (external) m_nExternalDirection = 1;
        if (!move(n, forward)) return false;
        if (!forward && !move(backlash, true)) return false;
        if (external) ReleaseExternal(address);
        // Reached only after every part of the move was acknowledged; on a failure the old
        // position stays on record.
        m_dSampleChangerPosition = position;
        return true;
    } catch (const _com_error&) {
        return false;
    }
}

// For a device that is not external this is a single '4' command and its echo. For an external one
// the first '4' is followed by passes that each back off 100 steps and search again, until a
// search answers with a nonzero byte. The offset is then driven from the home found, and the
// device released.
bool CQVHubCtrlr::HomeSearch(uint8_t address, int32_t stepsPerRev, bool external, int32_t offset,
                             int32_t direction) {
    try {
        // In a search a zero byte means "not found" just as silence does, so having received a
        // byte is not enough.
        auto answered = [&](std::optional<uint8_t> reply) { return reply && *reply != 0; };
        // Three quarters of a turn: 800 steps per turn gives 600. The limit of 100 below keeps q -
        // 100 from going negative.
        const int32_t q = external ? static_cast<int32_t>(0.75 * stepsPerRev) : 0;
        // The search counts (q, then q - 100) and the offset go in two bytes:
        // one they cannot carry would send the changer a wrapped distance.
        if (external && (FrameCount(q) < 100 || FrameCount(std::llabs(int64_t{offset})) < 0))
            return false;
        // A stored direction of 0 has the hub checked before the first frame of the search.
        if (external && direction == 0 && !CheckHub()) return false;
        setTimeout(kMoveTimeoutMs);
        // Firmware from 2.0 on also takes the search distance in the opening frame; older firmware
        // gets the address alone. For a device that is not external the distance is 0.
        if (m_dFirmwareVersion >= 2.0)
            sendFrame('4', {address, high(q), low(q)});
        else
            sendFrame('4', {address});
        const auto first = readByte();
        if (!first || *first != '4') return false;
        setTimeout(kPortTimeoutMs);
        if (!external) return true;
        int32_t count = q;
        bool found = false;
        // Bounded: a sensor that never answers ends the search.
        for (int32_t pass = 0; pass < kMaxHomePasses && !found; ++pass) {
            setTimeout(kShortTimeoutMs);
            // Backs off 100 steps in direction 3 before searching. Here any answer byte will do,
            // but silence ends the search.
            sendFrame('5', {address, 0, 100, 3});
            if (!readByte()) return false;
            setTimeout(kPortTimeoutMs);
            if (!CheckHub()) return false;
            setTimeout(kMoveTimeoutMs);
            sendFrame('4', {address, high(count), low(count)});
            const auto search = readByte();
            setTimeout(kPortTimeoutMs);
            if (answered(search)) {
                found = true;
                break;
            }
            // After a miss the drive travels q - 100 steps and searches again. With q at 600 the
            // first search uses 600, and this one and those of all later passes use 500.
            count = q - 100;
            setTimeout(kMoveTimeoutMs);
            // The way to travel depends on the stored direction: 0 gives direction byte 2, any
            // other value gives 3.
            sendFrame('5', {address, high(count), low(count),
                            static_cast<uint8_t>(direction == 0 ? 2 : 3)});
            // The answer's value is not looked at; the read holds back the next search until the
            // hub replies or the move timeout runs out.
            readByte();
            setTimeout(kPortTimeoutMs);
            setTimeout(kMoveTimeoutMs);
            sendFrame('4', {address, high(count), low(count)});
            const auto again = readByte();
            setTimeout(kPortTimeoutMs);
            // A second miss in the same pass gives up. A hit does not end the search either: the
            // next pass backs off and has to find home with its own first search.
            if (!answered(again)) return false;
        }
        if (!found) {
            m_Trace.Trace(m_Logger, 1, "[CQVHubCtrlr::HomeSearch] No home after %d passes",
                          kMaxHomePasses);
            return false;
        }
        if (offset != 0) {
            // Widened to 64 bits before taking the magnitude, because that of the lowest int32_t
            // does not fit in 32 bits. The check at the top has already shown that the result fits
            // the frame.
            const auto n = static_cast<int32_t>(std::llabs(int64_t{offset}));
            const uint8_t toward = offset < 0 ? 2 : 3;
            // Records which way the drive last ran. An offset of -30 runs 30 steps with direction
            // byte 2 and records 1; +30 runs them with 3 and records 0. With no offset 1 is
            // recorded.
            m_nExternalDirection = offset < 0 ? 1 : 0;
            setTimeout(kShortTimeoutMs);
            sendFrame('5', {address, high(n), low(n), toward});
            const auto reply = readByte();
            setTimeout(kPortTimeoutMs);
            if (!reply || *reply != '5') return false;
        } else {
            m_nExternalDirection = 1;
        }
        ReleaseExternal(address);
        return true;
    } catch (const _com_error&) {
        return false;
    }
}

// Saves the recorded direction in the changer's settings, from which the next home search reads it
// as its direction argument.
void CQVHubCtrlr::writeBackDirection(IQVSystemReqd* changer) {
    if (!changer) return;
    changer->SetDeviceConfigProperty(qvDevConfigSCExternalDirection, Variant(m_nExternalDirection),
                                     Variant::missing(), Variant::missing(), Variant::missing());
    changer->Save();
}

double CQVHubCtrlr::askCalibrationValue() {
    int32_t value = 0;
    // Any end but OK (Escape, the system menu, nobody to ask) gives 0.
    return QVErrorPrompt().RunComponentDialog(QVMonoCalibrationRequest(&value)) == IDOK ? value
                                                                                        : 0.0;
}

// The result says whether the command is a motion command, not whether the move worked: refused,
// failed and skipped moves return true as well. A failed move shows only in the stored position,
// which stays as it was. The device and index numbers must already be within the tables, since the
// accesses here are unchecked.
bool CQVHubCtrlr::sendMotion(qvStdCmdSet cmd, IQVParameterList* in) {
    const int32_t device = ParamLong(in, qv_pid_device_number);
    const int32_t index = ParamLong(in, qv_pid_index_device_number);
    // Without its attached device a command has no steps to move by: nothing
    // is sent and no position is stored as if the part had moved.
    auto absent = [&](const ComPtr<IQVSystemReqd>& found, const char* kind) {
        return tracedAbsent(found, kind, index);
    };
    switch (cmd) {
        case qv_std_mono_move_abs_position: {
            // While a calibration runs, a move is dropped, not queued: the command counts as
            // handled and the stored position does not change.
            if (m_bCalibrating) return true;
            Busy busy(m_bMonoMoving);
            // The target is rounded to single precision, and that value is what gets stored and
            // reported: 546.1 reads back as about 546.09998.
            const double target = static_cast<float>(ParamDouble(in, qv_pid_mono_abs_position));
            if (MoveMono(monoIndexOf(device), target,
                         m_adMonoPosition[static_cast<size_t>(device)]))
                m_adMonoPosition[static_cast<size_t>(device)] = target;
            return true;
        }
        case qv_std_mono_calibrate: {
            bool done = false;
            {
                // The inner block ends before the dialog opens, so the busy flags are already
                // clear while the user is typing the value.
                Busy busy(m_bCalibrating, &m_bMonoMoving);
                done = CalibrateAxis(monoIndexOf(device));
            }
            // The table is indexed by device number, while the frames carry the number from
            // monoIndexOf. The two must not be mixed up.
            if (done) m_adMonoPosition[static_cast<size_t>(device)] = askCalibrationValue();
            return true;
        }
        case qv_std_move_polarizer: {
            if (m_bCalibrating) return true;
            Busy busy(m_bPolarizerMoving);
            ComPtr<IQVSystemReqd> polarizer = accessory(qvDevTypePolarizer, index);
            if (absent(polarizer, "polarizer")) return true;
            const double target = ParamDouble(in, qv_pid_index_device_position);
            if (MovePolarizer(index + 4, target, m_adPolarizerPosition[static_cast<size_t>(index)],
                              configLong(polarizer.get(), qvDevConfigPolStepsPerRev),
                              configLong(polarizer.get(), qvDevConfigPolBacklashSteps)))
                m_adPolarizerPosition[static_cast<size_t>(index)] = target;
            return true;
        }
        case qv_std_mopol_calibrate: {
            Busy busy(m_bCalibrating, &m_bPolarizerMoving);
            // The position after calibration is the value the caller supplied with the command;
            // nothing is read back from the hub.
            if (CalibrateAxis(device + 4))
                m_adPolarizerPosition[static_cast<size_t>(device)] =
                    ParamDouble(in, qv_pid_parameter_value);
            return true;
        }
        case qv_std_move_samplechanger:
        case qv_std_SC_calibrate: {
            ComPtr<IQVSystemReqd> changer = accessory(qvDevTypeSC, index);
            if (absent(changer, "sample changer")) return true;
            const bool external = configLong(changer.get(), qvDevConfigSCIsExternal) != 0;
            const auto address =
                static_cast<uint8_t>(configLong(changer.get(), qvDevConfigSCExternalAddress));
            const int32_t steps = configLong(changer.get(), qvDevConfigSCStepsPerRev);
            if (cmd == qv_std_move_samplechanger) {
                if (m_bCalibrating) return true;
                // A successful probe is remembered and not repeated for later commands. A failed
                // one leaves the flag false, so the next command probes again.
                if (external && !m_bExternalProbeOk) {
                    m_bExternalProbeOk = ProbeExternal(address);
                    if (!m_bExternalProbeOk) return true;
                }
                Busy busy(m_bSampleChangerMoving);
                if (MoveSampleChanger(ParamLong(in, qv_pid_index_device_position), steps,
                                      configLong(changer.get(), qvDevConfigSCBacklashSteps),
                                      address, external))
                    writeBackDirection(changer.get());
                return true;
            }
            if (external && !m_bExternalProbeOk) {
                m_bExternalProbeOk = ProbeExternal(address);
                if (!m_bExternalProbeOk) return true;
            }
            // Set only after the probe, so a changer that does not answer never shows up as
            // calibrating.
            Busy busy(m_bCalibrating, &m_bSampleChangerMoving);
            bool done = false;
            if (external)
                done = HomeSearch(address, steps, true,
                                  configLong(changer.get(), qvDevConfigSCExternalCalOffset),
                                  configLong(changer.get(), qvDevConfigSCExternalDirection));
            else
                done = CheckHub() && CalibrateAxis(6);
            if (done) {
                // Home is position 1, and later moves count their quarter turns from it.
                m_dSampleChangerPosition = 1.0;
                if (external) writeBackDirection(changer.get());
            }
            return true;
        }
        case qv_std_move_focus: {
            if (m_bCalibrating) return true;
            const int32_t percent = ParamLong(in, qv_pid_index_device_position);
            // A mount already at the wanted percentage returns before the busy flag is raised or
            // the device looked up.
            if (m_anFocusPosition[static_cast<size_t>(index)] == percent) return true;
            Busy busy(m_bFocusMoving);
            ComPtr<IQVSystemReqd> focus = accessory(qvDevTypeFocusMount, index);
            if (absent(focus, "focus mount")) return true;
            // Whole steps per percent. With a maximum of 5000 this is 50, so going from 20 to 35
            // percent is 1000 to 1750: 750 steps, sent as bytes 2 and 238 with direction 0 for up.
            const int32_t k = configLong(focus.get(), qvDevConfigFocusMaxSteps) / 100;
            const auto address =
                static_cast<uint8_t>(configLong(focus.get(), qvDevConfigFocusAddress));
            const int64_t current = int64_t{m_anFocusPosition[static_cast<size_t>(index)]} * k;
            const int64_t target = int64_t{percent} * k;
            const int32_t n = FrameCount(std::llabs(current - target));
            if (n < 0) return true;  // beyond what the frame's two bytes hold
            bool done = false;
            // An error while sending or reading is swallowed here so that the device is still
            // released below; done stays false and the old percentage is kept.
            try {
                setTimeout(kMoveTimeoutMs);
                sendFrame('5', {address, high(n), low(n),
                                static_cast<uint8_t>(current < target ? 0 : 1)});
                const auto reply = readByte();
                setTimeout(kPortTimeoutMs);
                done = reply && *reply == '5';
            } catch (const _com_error&) {
            }
            ReleaseExternal(address);
            if (done) m_anFocusPosition[static_cast<size_t>(index)] = percent;
            return true;
        }
        case qv_std_calibrate_focus: {
            ComPtr<IQVSystemReqd> focus = accessory(qvDevTypeFocusMount, index);
            if (absent(focus, "focus mount")) return true;
            Busy busy(m_bCalibrating, &m_bFocusMoving);
            const auto address =
                static_cast<uint8_t>(configLong(focus.get(), qvDevConfigFocusAddress));
            // The home command is sent twice, and one acknowledged pass is enough to set the
            // position to 0. As the mount is passed as not external, HomeSearch ignores the steps,
            // offset and direction given here, and the release is left to the call after the loop.
            for (int pass = 0; pass < 2; ++pass)
                if (HomeSearch(address, 0, false, 0, 0))
                    m_anFocusPosition[static_cast<size_t>(index)] = 0;
            ReleaseExternal(address);
            return true;
        }
        // These queries need no frame. They are accepted here and answered by postMotion.
        case qv_std_mono_read_position:
        case qv_std_mono_busy_check:
        case qv_std_read_polarizer:
        case qv_std_polarizer_busy_check:
        case qv_std_read_samplechanger:
        case qv_std_samplechanger_busy_check:
        case qv_std_read_focus:
        case qv_std_focus_busy_check:
        case qv_std_moves_all_done_check:
            return true;
        default:
            return false;
    }
}

// Answers come from the stored positions and flags without asking the hub, so a position is the
// last one a successful command recorded. False means the command is not a motion command.
bool CQVHubCtrlr::postMotion(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    auto answer = [&](qvParamId id, const Variant& value) {
        // The list is emptied first, so it holds nothing but the one answer.
        out->Clear();
        AddOutput(out, id, value);
        return true;
    };
    switch (cmd) {
        case qv_std_mono_read_position:
            return answer(
                qv_pid_mono_abs_position,
                Variant(
                    m_adMonoPosition[static_cast<size_t>(ParamLong(in, qv_pid_device_number))]));
        case qv_std_mono_busy_check:
            return answer(qv_pid_mono_busy_status, Variant(m_bMonoMoving.load()));
        case qv_std_read_polarizer:
            return answer(qv_pid_index_device_position,
                          Variant(m_adPolarizerPosition[static_cast<size_t>(
                              ParamLong(in, qv_pid_index_device_number))]));
        case qv_std_polarizer_busy_check:
            return answer(qv_pid_status, Variant(m_bPolarizerMoving.load()));
        case qv_std_read_samplechanger:
            return answer(qv_pid_index_device_position, Variant(m_dSampleChangerPosition));
        case qv_std_samplechanger_busy_check:
            return answer(qv_pid_status, Variant(m_bSampleChangerMoving.load()));
        case qv_std_read_focus:
            return answer(qv_pid_index_device_position,
                          Variant(m_anFocusPosition[static_cast<size_t>(
                              ParamLong(in, qv_pid_index_device_number))]));
        case qv_std_focus_busy_check:
            return answer(qv_pid_status, Variant(m_bFocusMoving.load()));
        case qv_std_moves_all_done_check:
            // This reuses the busy-status parameter with the opposite sense: true means that
            // nothing is moving, whereas for the monochromator check true means busy.
            return answer(qv_pid_mono_busy_status, Variant(!AnyMoving()));
        // Moves and calibrations have no result to report; the output list is left untouched.
        case qv_std_mono_move_abs_position:
        case qv_std_mono_calibrate:
        case qv_std_move_polarizer:
        case qv_std_mopol_calibrate:
        case qv_std_move_samplechanger:
        case qv_std_SC_calibrate:
        case qv_std_move_focus:
        case qv_std_calibrate_focus:
            return true;
        default:
            return false;
    }
}
