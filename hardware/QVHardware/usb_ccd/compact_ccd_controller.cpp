// The compact CCD board's command set: laser, lamp and fit coefficients,
// and the divisor and coefficients read at qv_std_init.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "hardware/QVHardware/usb_ccd/noctane_family.h"
#include "hardware/support/truncated_int.h"
#include "platform/com/safe_array.h"

using kestrola::com::Variant;

namespace {

// The result of the lookup is not checked, so a null list or an absent id shows only as an empty
// Variant; callers test the value before they use it.
Variant param(IQVParameterList* in, qvParamId id) {
    Variant value;
    if (in) in->GetParameterById(id, value.put());
    return value;
}

// Decides whether SendCommandEx handles a command itself or passes it to CQVNoctane. A new case in
// that function's switch has to be listed here as well, or it is never reached. PostCommandEx does
// not ask this function, which is why it can extend qv_std_init although the sending of that
// command is left to the base.
bool isCompactCommand(qvStdCmdSet cmd) {
    switch (cmd) {
        case qv_std_detector_ccd_set_fit_parameters:
        case qv_std_has_laser_control:
        case qv_std_get_laser_enabled:
        case qv_std_set_laser_enabled:
        case qv_std_set_laser_property:
        case qv_std_get_laser_property:
        case qv_std_has_lamp_control:
        case qv_std_get_lamp_enabled:
        case qv_std_set_lamp_enabled:
        case qv_std_set_lamp_property:
        case qv_std_get_lamp_property:
        case qv_std_lamp_fire:
            return true;
        default:
            return false;
    }
}

// A double as the board's 4-byte float, held at the float's largest values
// (a plain conversion beyond them is undefined).
float asFloat(double value) {
    // The limit is held as a double so that the comparison happens before the narrowing: 1e39 is
    // cut to about 3.4e38 and only then converted.
    constexpr double kMax = std::numeric_limits<float>::max();
    // Only a NaN differs from itself. It is taken out first because clamping needs values that can
    // be ordered.
    if (value != value) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(std::clamp(value, -kMax, kMax));
}

// Copies the float in the host's byte order and returns the caller's buffer, so the call can stand
// as an argument of VendorWrite. The 4 in the parameter is not enforced by the language; the
// buffer must really hold four bytes.
uint8_t* floatBytes(float value, uint8_t bytes[4]) {
    std::memcpy(bytes, &value, 4);
    return bytes;
}

}  // namespace

CQVCompactCCDCtrlr::CQVCompactCCDCtrlr(const qvstream& stream) : CQVNoctane(stream) {
    m_strControllerName = u"Compact CCD Controller";
}

CQVCompactCCDCtrlr::~CQVCompactCCDCtrlr() {
    // A test the worker still runs uses this controller's fixture port and
    // stream: it ends before they go, not in the base's destructor after.
    StopDiagnosticWorker();
    // An acquisition left running by its timed wait writes into this
    // controller until it ends.
    JoinTimedAcquisition();
}

// The firmware version query skips the base's preparation and is accepted at once; every other
// command goes through it.
HRESULT CQVCompactCCDCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    if (cmd == qv_std_get_firmware_version) return S_OK;
    return CQVNoctane::PreCommandEx(cmd, in);
}

// Sends the board requests of one command. What a read brings back stays in m_reply until
// PostCommandEx turns it into output parameters, so nothing may use the reply buffer between the
// two calls.
HRESULT CQVCompactCCDCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // Cleared before the branch, for the base's commands too, so that a command that reads nothing
    // leaves zeros and not the answer of the command before it.
    m_reply.fill(0);
    if (!isCompactCommand(cmd)) return CQVNoctane::SendCommandEx(cmd, in);
    m_Logger.Log(3400, "[%s] Command : %s\n", "CQVNoctane::SendCommandEx", GetStdCommandName(cmd));
    // Selects the property within the laser and lamp property commands. A token without a branch
    // below sends nothing and still returns S_OK.
    const int32_t token = GetParameterAsLong(in, qv_pid_value_token);
    // A missing value, or one that cannot become a boolean, counts as false, so an enable command
    // without a usable value sends 0.
    auto asBool = [&] {
        Variant v = param(in, qv_pid_parameter_value);
        return !v.isEmpty() && SUCCEEDED(v.changeType(VT_BOOL)) && v.boolVal != VARIANT_FALSE;
    };
    // One scratch buffer serves every float sent below; the coefficient loop overwrites it on each
    // pass.
    uint8_t bytes[4];
    switch (cmd) {
        case qv_std_detector_ccd_set_fit_parameters: {
            const Variant v = param(in, qv_pid_parameter_value);
            if (!(v.vt & VT_ARRAY)) return S_OK;
            // An array passed by reference is the one it refers to.
            kestrola::com::SAFEARRAY* array =
                (v.vt & VT_BYREF) ? (v.pparray ? *v.pparray : nullptr) : v.parray;
            if (!array) return S_OK;
            // These start values describe an empty array (-1 - 0 + 1 = 0 elements), so if neither
            // bound can be read, both loops are skipped.
            int32_t low = 0, high = -1;
            kestrola::com::SafeArrayGetLBound(array, 1, &low);
            kestrola::com::SafeArrayGetUBound(array, 1, &high);
            // Counted in 64 bits because bounds far apart would overflow an int32_t. Bounds 1 to 5
            // give 5 and pass; 0 to 5 give 6 and the command ends without sending.
            if (int64_t{high} - low + 1 > 5) return S_OK;  // at most five coefficients
            // Every coefficient is read before the first goes out: one that is
            // no number leaves the board's calibration as it was.
            std::array<double, 5> values{};
            // The array may start at any index, so i - low gives the slot from zero: with bounds 1
            // to 5, element 1 goes to values[0] and element 5 to values[4].
            for (int32_t i = low; i <= high; ++i)
                if (FAILED(kestrola::com::safeArrayElementAsDouble(array, uint64_t(i - low),
                                                                   &values[size_t(i - low)])))
                    return Fail(DISP_E_TYPEMISMATCH, "A fit coefficient is no number",
                                "CQVCompactCCDCtrlr::SendCommandEx");
            for (int32_t i = low; i <= high; ++i)
                VendorWrite(kCommandRequest, uint16_t(i), 0x93,
                            floatBytes(asFloat(values[size_t(i - low)]), bytes), 4);
            return S_OK;
        }
        // None of these sends a request; the two queries are answered with a constant in
        // PostCommandEx.
        case qv_std_has_laser_control:
        case qv_std_has_lamp_control:
        case qv_std_set_lamp_property:
            return S_OK;
        case qv_std_get_laser_enabled: ReadCommand(0x89); return S_OK;
        // Switching uses a read request too: the new state travels in its value argument, 1 for on
        // and 0 for off, and PostCommandEx ignores the reply.
        case qv_std_set_laser_enabled: ReadCommand(0x88, asBool() ? 1 : 0); return S_OK;
        case qv_std_set_laser_property: {
            if (token != 1) return S_OK;
            // A power that is no number is refused: a 0 sent for it would
            // switch the laser's power to nothing.
            Variant v = param(in, qv_pid_parameter_value);
            // Emptiness is tested separately because an empty VARIANT converts to 0.0 without an
            // error and would pass as a real power.
            if (v.isEmpty() || FAILED(v.changeType(VT_R8)))
                return Fail(DISP_E_TYPEMISMATCH, "The laser property value is no number",
                            "CQVCompactCCDCtrlr::SendCommandEx");
            const double value = v.dblVal;
            // The power goes out in two forms, as an integer in the request's value argument and
            // as the full float in the four data bytes.
            VendorWrite(kCommandRequest, kestrola::hw::TruncLow16(value), 0x8A, floatBytes(asFloat(value), bytes), 4);
            return S_OK;
        }
        // The two tokens leave different layouts in m_reply, four single values for 0 and one
        // float for 1; PostCommandEx must branch on the same token to read them correctly.
        case qv_std_get_laser_property:
            if (token == 0) ReadCommand(0x8C);
            if (token == 1) ReadCommand(0x8B);
            return S_OK;
        case qv_std_get_lamp_enabled: ReadCommand(0x8E); return S_OK;
        case qv_std_set_lamp_enabled: ReadCommand(0x8D, asBool() ? 1 : 0); return S_OK;
        case qv_std_get_lamp_property:
            if (token == 0) ReadCommand(0x90);
            return S_OK;
        case qv_std_lamp_fire: ReadCommand(0x8F); return S_OK;
        default: return S_OK;
    }
}

HRESULT CQVCompactCCDCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    if (out) out->Clear();
    // Without an output list the value is dropped and the command still succeeds.
    auto add = [&](const Variant& value) {
        if (out) out->AddParameter(value, qv_pid_parameter_value);
    };
    const int32_t token = GetParameterAsLong(in, qv_pid_value_token);
    switch (cmd) {
        case qv_std_has_laser_control:
        case qv_std_has_lamp_control:
            // -1 is the value of VARIANT_TRUE, here passed as a 16-bit integer.
            add(Variant(int16_t(-1)));
            return S_OK;
        case qv_std_get_laser_enabled:
        case qv_std_get_lamp_enabled:
            // The reply word is passed on as read, not normalised to VARIANT_TRUE: a reply of 1
            // reaches the caller as 1, so callers should test for nonzero.
            add(Variant(int16_t(ReplyWord())));
            return S_OK;
        case qv_std_get_laser_property:
            if (token == 0) {
                kestrola::com::SAFEARRAY* array = kestrola::com::SafeArrayCreateVector(VT_I2, 0, 4);
                for (int32_t i = 0; array && i < 4; ++i) {
                    const int16_t value = m_reply[size_t(i)];
                    kestrola::com::SafeArrayPutElement(array, &i, &value);
                }
                // The Variant takes over the array, so it is not destroyed here. If the array
                // could not be created, the output list stays empty and the result is still S_OK.
                if (array) add(Variant::adoptArray(array, VT_I2));
            } else if (token == 1) {
                add(Variant(ReplyFloat(0)));
            }
            return S_OK;
        case qv_std_get_lamp_property:
            if (token == 0) add(Variant(int32_t(m_reply[0])));
            return S_OK;
        // Listed so that these do not fall to the base, which did not send them either.
        case qv_std_detector_ccd_set_fit_parameters:
        case qv_std_set_laser_enabled:
        case qv_std_set_laser_property:
        case qv_std_set_lamp_enabled:
        case qv_std_set_lamp_property:
        case qv_std_lamp_fire:
            return S_OK;
        // The base has already sent its part of the init by now. The divisor and coefficients are
        // read next and passed to the detector, and the base's own finishing step comes last, when
        // they are in place.
        case qv_std_init: {
            ReadCommand(0x91);
            SetDataDivisor(m_reply[0]);
            // Held by its VARIANT from the start: a request that throws frees it.
            kestrola::com::SAFEARRAY* array = kestrola::com::SafeArrayCreateVector(VT_R4, 1, 5);
            // If the array cannot be created, the coefficients held before stay and are what the
            // detector receives below.
            if (array) {
                Variant read = Variant::adoptArray(array, VT_R4);
                for (int32_t i = 0; i < 5; ++i) {
                    ReadCommand(0x92, uint16_t(i));
                    const float value = ReplyFloat(0);
                    const int32_t at = i + 1;
                    kestrola::com::SafeArrayPutElement(array, &at, &value);
                }
                // Replaced only after all five reads, so a request that throws midway leaves the
                // earlier coefficients whole. The array counts from 1 and the board from 0:
                // coefficient 0 is element 1, coefficient 4 is element 5.
                m_fitCoefficients = std::move(read);
            }
            // The pointer found carries a reference that is released after use. Without such a
            // detector the coefficients are only kept in this controller.
            if (IQVSystemReqd* device = FindControlledDevice(QVSYSTEMLIBLib::qvDevClassDetector, QVSYSTEMLIBLib::qvDevTypeMCD, -1)) {
                device->SetDeviceConfigProperty(QVSYSTEMLIBLib::qvDevConfigFitParameters, m_fitCoefficients,
                                                Variant::missing(), Variant::missing(), Variant::missing());
                device->Release();
            }
            return CQVNoctane::PostCommandEx(cmd, in, out);
        }
        default:
            return CQVNoctane::PostCommandEx(cmd, in, out);
    }
}
