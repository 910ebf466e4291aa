// The spectrofluorometer's monochromators, gratings, slits and layout, its
// accessories (shutters, filter wheels, polarizers, sample changer, bias
// supply) and its trigger lines.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "hardware/QVHardware/fluorescence/glowmark_usb.h"
#include "hardware/QVHardware/fluorescence/glowmark_params.h"
#include "hardware/QVSystemLib/qv_accessory_interfaces.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using qvglowmark::format;
using qvglowmark::param;
using qvglowmark::paramBool;
using qvglowmark::paramDouble;

namespace {

int32_t le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                   (uint32_t(p[3]) << 24));
}

}  // namespace

HRESULT CQVGlowmarkUSB::SlitLocation(int32_t mono, int32_t slit, uint16_t* location) {
    if (mono == 0 && slit == 0) *location = 0;
    else if (mono == 0 && slit == 2) *location = 1;
    else if (mono == 1 && slit == 0) *location = 2;
    else if (mono == 1 && slit == 2) *location = 3;
    else return E_INVALIDARG;
    return S_OK;
}

bool CQVGlowmarkUSB::IsDevicePresent(uint8_t group, uint16_t device) {
    uint8_t present = 0;
    if (ReadRequest8(group, 0x0B, device, &present) != S_OK) {
        Fail(1, "Command Failed: Generic Get Is Present", "CQVGlowmarkUSB::SetStdInitValues");
        return false;
    }
    return present == 1;
}

HRESULT CQVGlowmarkUSB::MovePattern(uint8_t group, uint16_t device, const char* readyMessage,
                                    const std::function<HRESULT()>& send,
                                    const char* sendMessage) {
    if (!IsDevicePresent(group, device)) return S_OK;
    HRESULT hr = S_OK;
    if (!WaitFor(ByteRead(group, 0x05, device), [](uint16_t v) { return (v & 1) != 0; }, m_MoveLimit,
                 nullptr, &hr)) {
        FailWait(hr, readyMessage);
        return hr == kQVWaitTimedOut || hr == E_ABORT ? hr : HRESULT(1);
    }
    hr = send();
    if (hr != S_OK) Fail(hr, sendMessage);
    return hr;
}

HRESULT CQVGlowmarkUSB::InitializeAccessory(uint8_t group, uint16_t device, const char* name,
                                            bool* errorsListed) {
    // The sample changer's run clears the instrument's error log first and
    // reports what it logged; the polarizer's only fails.
    const bool ownLog = group == kSampleChanger;
    *errorsListed = false;
    HRESULT hr = S_OK;
    // The wait's first read is the status read (its failure is told as the
    // status's). Its trace texts keep "%s" for the function name.
    const std::string readyTrace = format("[%%s] Waited 5 Seconds for %s Ready To Initialize...", name);
    auto read81 = [&](uint16_t* v) { return ReadRequest16(group, 0x81, device, v); };
    if (!WaitFor(read81, [](uint16_t v) { return (v & 2) != 0; }, m_InitLimit, readyTrace.c_str(),
                 &hr)) {
        FailWait(hr, format("Command Failed: %s Get Initialization Status", name));
        return hr;
    }
    if (ownLog) {
        if (SendRequest(kSystem, 0x84, 0) != S_OK)
            Fail(1, "Command Failed: Clear Initialization Error Log");
        m_bHomeFailure = false;
    }
    uint8_t started = 0;
    hr = ReadRequest8(group, 0x80, device, &started);
    if (hr != S_OK || !(started & 1)) {
        Fail(hr == S_OK ? E_FAIL : hr, format("Command Failed: %s Start Initialization", name));
        return hr == S_OK ? E_FAIL : hr;
    }
    uint16_t busy = 0;
    const std::string doneTrace =
        format("[%%s] Waited 5 Seconds for %s Initialization to Complete...", name);
    if (!WaitFor(ByteRead(group, 0x82, device), [](uint16_t v) { return (v & 1) == 0; }, m_InitLimit,
                 doneTrace.c_str(), &hr, &busy)) {
        FailWait(hr, format("Command Failed: %s Get Initialization Busy", name));
        return hr == S_OK ? HRESULT(1) : hr;
    }
    if (busy & 0x10) {
        int32_t count = 0;
        if (ownLog) m_bHomeFailure = false;
        const std::string list = DecodeErrorList(&count);
        if (ownLog) Fail(E_FAIL, list);
        *errorsListed = true;
        return E_FAIL;
    }
    return hr;
}

// --- monochromators ------------------------------------------------------------------------

void CQVGlowmarkUSB::PopulateGratingInfo() {
    m_bGratingsRead = true;
    for (int mono = 0; mono < 2; ++mono) {
        uint8_t table[100] = {};
        if (Request(1, kMono, 0x08, uint16_t(mono), table, sizeof table) != S_OK) {
            Fail(1, "Command Failed: Get Grating Info List Buffer",
                 "CQVGlowmarkUSB::PopulateGratingInfo");
            continue;
        }
        GratingTable& t = m_Gratings[mono];
        t.count = std::min<int32_t>(table[0], 2);
        for (int i = 0; i < t.count; ++i) {
            const uint8_t* record = table + 1 + 33 * i;
            t.gratings[i].density = le32(record);
            t.gratings[i].second = le32(record + 4);
            std::string name;
            for (int c = 0; c < 25 && record[8 + c]; ++c) name.push_back(char(record[8 + c]));
            t.gratings[i].name = name;
        }
    }
}

void CQVGlowmarkUSB::SetMonoLayout(int32_t layout) {
    const char* function = "CQVGlowmarkUSB::SetMonoLayout";
    if (int16_t(layout) != -1) return;
    IQVSystemReqd* detector =
        FindControlledDevice(QVSYSTEMLIBLib::qvDevClassDetector, QVSYSTEMLIBLib::qvDevTypeSCD, 0);
    if (!detector) return;
    IQVSystemReqd* mono =
        FindControlledDevice(QVSYSTEMLIBLib::qvDevClassMono, QVSYSTEMLIBLib::qvDevTypeMono, 1);
    if (!mono) {
        detector->Release();
        return;
    }
    m_nLayoutPosition = 0;
    Variant type;
    detector->GetDeviceConfigProperty(QVSYSTEMLIBLib::qvDevConfigChannelType, type.put());
    detector->Release();
    int32_t channelType = 0;
    if (SUCCEEDED(type.changeType(VT_I4))) channelType = type.lVal;
    int32_t position = 0, grating = 1;
    if (channelType == 22) grating = 2;
    if (channelType == 23) position = 1;
    if (channelType == 24) position = 1, grating = 2;
    if (WriteRequest16(kAcquisition, 0x44, uint16_t(position), uint16_t(position)) != S_OK)
        Fail(1, "Command Failed: Monochromator Set Layout Position", function);
    if (WriteRequest8(kMono, 0x0A, 1, uint8_t(grating)) != S_OK)
        Fail(1, "Command Failed: Set Active Grating", function);
    BusyWait(kSystem, 1, "Command Failed: Accessory Busy Check", function);
    BusyWait(kMono, 1, "Command Failed: Mono Busy Check", function);
    uint16_t read = 0;
    if (ReadRequest16(kAcquisition, 0x43, 1, &read) != S_OK)
        Fail(1, "Command Failed: Monochromator Get Layout Position", function);
    if (read > 1) {
        mono->Release();
        return;
    }
    m_nLayoutPosition = read;
    uint16_t active = 0;
    if (ReadRequest16(kMono, 0x09, 1, &active) != S_OK)
        Fail(1, "Command Failed: Monochromator Get Grating Position", function);
    if (active == 0 || active > 2) {
        mono->Release();
        return;
    }
    m_nActiveGrating = active;
    const Grating& g = m_Gratings[1].gratings[active - 1];
    mono->SetDeviceConfigProperty(QVSYSTEMLIBLib::qvDevConfigMonoGratingDensity,
                                  Variant(int32_t(0)), Variant(g.density), Variant(g.second),
                                  Variant(kestrola::os::cp1252ToUtf16(g.name)));
    if (IQVConverter* converter = MonoConverter(1)) {
        converter->SetHardwareProperty(QVSYSTEMLIBLib::qvpMonoCurrentGrating, Variant(g.density));
        converter->Release();
    }
    mono->Save();
    mono->Release();
}

bool CQVGlowmarkUSB::MonoCommand(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out,
                                 HRESULT* result) {
    HRESULT& hr = *result;
    hr = S_OK;  // a read or write that fails answers its own result (a read with no value)
    const int32_t mono = GetParameterAsLong(in, qv_pid_device_number);
    const uint16_t value = uint16_t(mono);
    // The monochromator component's own units for wavelengths.
    auto defaultUnits = [&]() {
        int32_t units = m_nWavelengthUnit;
        if (IQVSystemReqd* device = FindControlledDevice(QVSYSTEMLIBLib::qvDevClassMono,
                                                         QVSYSTEMLIBLib::qvDevTypeMono, mono)) {
            QVSYSTEMLIBLib::qvUnits u = QVSYSTEMLIBLib::qvUnits(units);
            Variant text;
            if (SUCCEEDED(device->GetDefaultUnits(QVSYSTEMLIBLib::qvutWavelength, &u, text.put())))
                units = u;
            device->Release();
        }
        return units;
    };
    // Every position passes through the monochromator's converter, also
    // when its component works in nanometres: without one the command fails.
    auto toNm = [&](double position, double* nm) {
        IQVConverter* converter = MonoConverter(mono);
        if (!converter) return Fail(E_POINTER, "Mono Converter is NULL"), false;
        const bool ok = Convert(converter, position, defaultUnits(), m_nWavelengthUnit, nm);
        converter->Release();
        return ok;
    };
    switch (cmd) {
        case qv_std_mono_busy_check: {
            uint8_t busy = 0;
            hr = ReadRequest8(kMono, 0x06, value, &busy);
            if (hr != S_OK) {
                Fail(1, "Command Failed: Mono Get Busy");
                return true;
            }
            out->Clear();
            out->AddParameter(Variant((busy & 1) != 0), qv_pid_mono_busy_status);
            return true;
        }
        case qv_std_mono_move_abs_position: {
            hr = MovePattern(kMono, value, "Command Failed: Mono Get Ready to Move", [&]() -> HRESULT {
                double nm = 0;
                if (!toNm(paramDouble(in, qv_pid_mono_abs_position), &nm)) return E_POINTER;
                return WriteRequestFloat(kMono, 0x04, value, float(nm));
            }, "Command Failed: Mono Move Wavelength Position");
            return true;
        }
        case qv_std_mono_read_position: {
            float nm = 0;
            hr = ReadRequestFloat(kMono, 0x02, value, &nm);
            if (hr != S_OK) {
                Fail(1, "Command Failed: Mono Read Wavelength Position");
                return true;
            }
            double position = nm;
            IQVConverter* converter = MonoConverter(mono);
            if (!converter) {
                hr = Fail(E_POINTER, "Mono Converter is NULL");
                return true;
            }
            // A position the converter cannot give in the component's units
            // is not answered in nanometres instead.
            const bool converted = Convert(converter, nm, m_nWavelengthUnit, defaultUnits(), &position);
            converter->Release();
            if (!converted) {
                hr = Fail(E_INVALIDARG, "Command Failed: Mono Read Wavelength Position");
                return true;
            }
            const std::string text = format("%.4f", position);
            out->Clear();
            out->AddParameter(Variant(std::strtod(text.c_str(), nullptr)), qv_pid_mono_abs_position);
            return true;
        }
        case qv_std_mono_calibrate: {
            double nm = 0;
            if (!toNm(paramDouble(in, qv_pid_mono_abs_position), &nm)) {
                // A missing converter has said so; a refused conversion is told here.
                IQVConverter* converter = MonoConverter(mono);
                hr = converter ? Fail(E_INVALIDARG, "Command Failed: Mono Set Wavelength Position")
                               : HRESULT(E_POINTER);
                if (converter) converter->Release();
                return true;
            }
            m_Logger.Log(3400, "[SET CALIBRATE POS] > target = %f\n", nm);
            hr = WriteRequestFloat(kMono, 0x03, value, float(nm));
            if (hr != S_OK) Fail(1, "Command Failed: Mono Set Wavelength Position");
            return true;
        }
        case qv_std_mono_stop:
            hr = SendRequest(kMono, 0x07, value);
            if (hr != S_OK) Fail(1, "Command Failed: Mono Stop");
            return true;
        case qv_std_mono_backlash_enable_set: {
            const bool enable = paramBool(in, qv_pid_parameter_value);
            hr = SendRequest(kMono, enable ? 0x0C : 0x0D, value);
            if (hr != S_OK)
                Fail(1, format("Command Failed: Mono Backlash %s", enable ? "Enable" : "Disable"));
            return true;
        }
        case qv_std_slit_move_abs_position:
        case qv_std_slit_read_position: {
            const int32_t slit = GetParameterAsLong(in, qv_pid_slit_number);
            uint16_t location = 0;
            if (SlitLocation(mono, slit, &location) != S_OK) {
                hr = Fail(E_INVALIDARG, "Invalid slit location");
                return true;
            }
            Variant unitsValue = param(in, qv_pid_units_default);
            const int32_t units =
                SUCCEEDED(unitsValue.changeType(VT_I4)) ? int32_t(unitsValue.lVal) : 0;
            IQVConverter* converter = MonoConverter(mono);
            if (!converter) {
                hr = Fail(E_POINTER, "Mono Converter is NULL");
                return true;
            }
            Variant base;
            converter->GetHardwarePropertySlits(QVSYSTEMLIBLib::qvpSlitBaseUnits,
                                                QVSYSTEMLIBLib::SlitLocation(slit), base.put());
            const int32_t baseUnits = SUCCEEDED(base.changeType(VT_I4)) ? int32_t(base.lVal) : 0;
            if (baseUnits == 0) {
                converter->Release();
                hr = Fail(E_INVALIDARG, "Invalid slit constants - possibly DBID");
                return true;
            }
            if (cmd == qv_std_slit_move_abs_position) {
                double position = 0;
                // A width the converter refuses is not sent as 0: the slit stays.
                const bool converted =
                    Convert(converter, paramDouble(in, qv_pid_slit_position), units, baseUnits, &position);
                converter->Release();
                if (!converted) {
                    hr = Fail(E_INVALIDARG, "Command Failed: Slit Write Position");
                    return true;
                }
                hr = WriteRequestFloat(kSlit, 0x04, location, float(position));
                if (hr != S_OK) Fail(1, "Command Failed: Slit Write Position");
                return true;
            }
            float raw = 0;
            hr = ReadRequestFloat(kSlit, 0x02, location, &raw);
            if (hr != S_OK) {
                converter->Release();
                Fail(1, "Command Failed: Slit Read Position");
                return true;
            }
            double position = raw;
            const bool converted = Convert(converter, raw, baseUnits, units, &position);
            converter->Release();
            if (!converted) {
                hr = Fail(E_INVALIDARG, "Command Failed: Slit Read Position");
                return true;
            }
            out->Clear();
            out->AddParameter(Variant(position), qv_pid_slit_position);
            return true;
        }
        case qv_std_mono_set_layout: {
            // An explicit layout 0 or 1 is written and its grating set; -1
            // derives it from the detector.
            const int32_t layout = GetParameterAsLong(in, qv_pid_index_device_position);
            if (layout == 0 || layout == 1) {
                hr = WriteRequest16(kAcquisition, 0x44, uint16_t(layout), uint16_t(layout));
                if (hr != S_OK) {
                    Fail(1, "Command Failed: Monochromator Set Layout Position",
                         "CQVGlowmarkUSB::SetMonoLayout");
                    return true;
                }
                m_nLayoutPosition = layout;
            }
            return true;
        }
        case qv_std_mono_get_layout: {
            if (m_bPlusModel && m_nLayoutPosition == -1) {
                out->Clear();
                out->AddParameter(Variant(int32_t(-1)), qv_pid_index_device_position);
                return true;
            }
            uint8_t layout = 0;
            hr = ReadRequest8(kAcquisition, 0x43, value, &layout);
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Monochromator Get Layout Position");
                return true;
            }
            m_nLayoutPosition = layout;
            out->Clear();
            out->AddParameter(Variant(int32_t(layout)), qv_pid_index_device_position);
            return true;
        }
        default: return false;
    }
}

// --- accessories ---------------------------------------------------------------------------------

bool CQVGlowmarkUSB::AccessoryCommand(qvStdCmdSet cmd, IQVParameterList* in,
                                      IQVParameterList* out, HRESULT* result) {
    HRESULT& hr = *result;
    hr = S_OK;  // a read or write that fails answers its own result (a read with no value)
    const uint16_t device = uint16_t(GetParameterAsLong(in, qv_pid_device_number));
    const int32_t polarizer = GetParameterAsLong(in, qv_pid_index_device_number);
    // Held to the unsigned range (a larger number had no 32-bit value).
    auto position32 = [&]() { return qvglowmark::paramU32(in, qv_pid_index_device_position); };
    auto positionFloat = [&]() { return float(paramDouble(in, qv_pid_index_device_position)); };
    auto badPolarizer = [&]() {
        if (polarizer >= 0 && polarizer <= 1) return false;
        hr = Fail(E_INVALIDARG, "Invalid Argument for Polarizer Number");
        return true;
    };
    const uint16_t pol = uint16_t(polarizer);
    switch (cmd) {
        case qv_std_acc_shutter_open:
            hr = SendRequest(kShutter, 0x03, 2);
            if (hr != S_OK) Fail(1, "Command Failed: Shutter Open");
            return true;
        case qv_std_acc_shutter_close:
            hr = SendRequest(kShutter, 0x04, 2);
            if (hr != S_OK) Fail(1, "Command Failed: Shutter Close");
            return true;
        case qv_std_acc_get_shutter_position: {
            uint8_t state = 0;
            hr = ReadRequest8(kShutter, 0x02, device, &state);
            if (hr != S_OK) {
                Fail(1, "Command Failed: Shutter Get Position");
                return true;
            }
            const bool open = device == 0 ? (state & 0x0F) != 0 : (state & 0xF0) != 0;
            out->Clear();
            out->AddParameter(Variant(uint8_t(open ? 1 : 0)), qv_pid_index_device_position);
            return true;
        }
        case qv_std_acc_busy_check:
        case qv_std_moves_all_done_check: {
            uint8_t busy = 0;
            hr = ReadRequest8(kSystem, 0x06, 0, &busy);
            if (hr != S_OK) {
                Fail(1, cmd == qv_std_acc_busy_check ? "Command Failed: Accessory Busy Check"
                                                     : "Command Failed: Is Any Accessory Busy");
                return true;
            }
            out->Clear();
            if (cmd == qv_std_acc_busy_check)
                out->AddParameter(Variant((busy & 1) != 0), qv_pid_status);
            else
                out->AddParameter(Variant((busy & 1) == 0), qv_pid_mono_busy_status);
            return true;
        }
        case qv_std_move_filterwheel:
        case qv_std_define_filterwheel_position: {
            const bool move = cmd == qv_std_move_filterwheel;
            const uint32_t position = position32();
            hr = MovePattern(kFilterWheel, device, "Command Failed: Filter Wheel Get Ready to Move",
                             [&] { return WriteRequest32(kFilterWheel, move ? 0x04 : 0x03, device, position); },
                             move ? "Command Failed: Filter Wheel Move Position"
                                  : "Command Failed: Filter Wheel Define Position");
            return true;
        }
        case qv_std_read_filterwheel: {
            uint32_t position = 0;
            hr = ReadRequest32(kFilterWheel, 0x02, device, &position);
            if (hr != S_OK) {
                Fail(1, "Command Failed: Filter Wheel Read Position");
                return true;
            }
            out->Clear();
            out->AddParameter(Variant(position), qv_pid_index_device_position);
            return true;
        }
        case qv_std_init_polarizer: {
            if (badPolarizer()) return true;
            bool errorsListed = false;
            hr = InitializeAccessory(kPolarizer, pol, "Polarizer", &errorsListed);
            return true;
        }
        case qv_std_polarizer_disable:
            if (badPolarizer()) return true;
            hr = MovePattern(kPolarizer, pol, "Command Failed: Polarizer Get Ready to Move",
                             [&] { return SendRequest(kPolarizer, 0x09, pol); },
                             "Command Failed: Polarizer Move Out of Light Path");
            return true;
        case qv_std_move_polarizer: {
            if (badPolarizer()) return true;
            const float position = positionFloat();
            hr = MovePattern(kPolarizer, pol, "Command Failed: Polarizer Get Ready to Move",
                             [&] { return WriteRequestFloat(kPolarizer, 0x04, pol, position); },
                             "Command Failed: Polarizer Move Position");
            return true;
        }
        case qv_std_read_polarizer: {
            if (badPolarizer()) return true;
            float position = 0;
            hr = ReadRequestFloat(kPolarizer, 0x02, pol, &position);
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Polarizer Read Position");
                return true;
            }
            out->Clear();
            out->AddParameter(Variant(position), qv_pid_index_device_position);
            uint8_t path = 0;
            hr = ReadRequest8(kPolarizer, 0x0A, pol, &path);
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Polarizer Read Light Path");
                return true;
            }
            if ((path & 3) != 2) hr = E_FAIL;
            return true;
        }
        case qv_std_define_polarizer_position: {
            // Only 99 defines the position; any other action, a number no
            // byte holds included, takes the polarizer out of the light path.
            Variant action = param(in, qv_pid_force_init);
            if (action.isEmpty()) return true;
            if (badPolarizer()) return true;
            if (SUCCEEDED(action.changeType(VT_R8)) && std::lround(action.dblVal) == 99) {
                const float position = positionFloat();
                hr = MovePattern(kPolarizer, pol, "Command Failed: Polarizer Get Ready to Move",
                                 [&] { return WriteRequestFloat(kPolarizer, 0x03, pol, position); },
                                 "Command Failed: Polarizer Define Position");
            } else {
                hr = MovePattern(kPolarizer, pol, "Command Failed: Polarizer Get Ready to Move",
                                 [&] { return SendRequest(kPolarizer, 0x08, pol); },
                                 "Command Failed: Polarizer Move Out of Light Path");
            }
            return true;
        }
        case qv_std_polarizer_busy_check:
        case qv_std_samplechanger_busy_check: {
            const bool isPol = cmd == qv_std_polarizer_busy_check;
            if (isPol && badPolarizer()) return true;
            uint8_t busy = 0;
            hr = ReadRequest8(isPol ? kPolarizer : kSampleChanger, 0x06, isPol ? pol : device, &busy);
            if (hr != S_OK) {
                Fail(1, isPol ? "Command Failed: Polarizer Get Busy"
                              : "Command Failed: Sample Changer Get Busy");
                return true;
            }
            out->Clear();
            out->AddParameter(Variant((busy & 1) != 0), qv_pid_status);
            return true;
        }
        case qv_std_bias_set: {
            const uint16_t channel = uint16_t(GetParameterAsLong(in, qv_pid_bias_channel) & 0xFF);
            hr = WriteRequestFloat(kBias, 0x01, channel, float(paramDouble(in, qv_pid_bias_level)));
            if (hr != S_OK) {
                Fail(hr, "Command Failed: Set Bias (HV) Voltage");
                return true;
            }
            hr = BusyWait(kBias, channel, "Command Failed: Bias Check Busy");
            return true;
        }
        case qv_std_bias_read: {
            const uint16_t channel = uint16_t(GetParameterAsLong(in, qv_pid_bias_channel) & 0xFF);
            float level = 0;
            hr = ReadRequestFloat(kBias, 0x02, channel, &level);
            out->Clear();
            out->AddParameter(Variant(level), qv_pid_bias_level);
            return true;
        }
        case qv_std_init_samplechanger: {
            m_nSampleChangerSize = 0;
            Variant component = param(in, qv_pid_component_interface_ptr);
            if ((component.vt == VT_UNKNOWN || component.vt == VT_DISPATCH) && component.punkVal) {
                ComPtr<QVSYSTEMLIBLib::IQVSampleChangerReqd> changer;
                if (SUCCEEDED(kestrola::com::queryInterface(component.punkVal, changer.put())) &&
                    changer) {
                    int32_t size = 0;
                    if (SUCCEEDED(changer->GetIndexMaxPosition(&size, Variant(int32_t(device)))) && size > 0)
                        m_nSampleChangerSize = uint32_t(size);
                }
            }
            PushSerialNumber(in);
            if (m_bSampleChangerInitBySystem) {
                if (m_bHomeFailure)
                    QVErrorPrompt().Ask({u"Sample Changer failed to detect Home position.",
                                         u"Sample Changer Initialization Error",
                                         MB_OK | MB_ICONEXCLAMATION});
                m_bSampleChangerInitBySystem = false;
                return true;
            }
            bool errorsListed = false;
            hr = InitializeAccessory(kSampleChanger, device, "Sample Changer", &errorsListed);
            if (errorsListed && m_bHomeFailure)
                QVErrorPrompt().Ask({u"Sample Changer failed to detect Home position.",
                                     u"Sample Changer Initialization Error",
                                     MB_OK | MB_ICONEXCLAMATION});
            return true;
        }
        case qv_std_move_samplechanger: {
            // Held to the unsigned range, so a position past every size stays past it.
            uint32_t position = position32();
            if (!IsDevicePresent(kSampleChanger, device)) return true;
            // The move's position is one byte: a larger one (from a size the
            // component gave) would be sent cut to another position.
            if (position > m_nSampleChangerSize || position > 0xFF) return true;
            if (m_nSampleChangerSize == 2 && position == 2) position = 3;
            hr = MovePattern(kSampleChanger, device, "Command Failed: Sample Changer Get Ready to Move",
                             [&] { return WriteRequest8(kSampleChanger, 0x04, device, uint8_t(position)); },
                             "Command Failed: Sample Changer Move Position");
            return true;
        }
        case qv_std_read_samplechanger: {
            uint8_t position = 0;
            hr = ReadRequest8(kSampleChanger, 0x02, device, &position);
            if (hr != S_OK) {
                Fail(1, "Command Failed: Sample Changer Read Position");
                return true;
            }
            out->Clear();
            out->AddParameter(Variant(uint32_t(position)), qv_pid_index_device_position);
            return true;
        }
        case qv_std_define_samplechanger_position: {
            const uint32_t position = position32();
            hr = MovePattern(kSampleChanger, device, "Command Failed: Sample Changer Get Ready to Move",
                             [&] { return WriteRequest32(kSampleChanger, 0x03, device, position); },
                             "Command Failed: Sample Changer Set Position");
            return true;
        }
        default: return false;
    }
}

// --- trigger lines ------------------------------------------------------------------------------

HRESULT CQVGlowmarkUSB::ReadList(uint8_t index, uint16_t value, std::vector<uint16_t>* tokens) {
    m_Transfer.fill(0xFF);
    const HRESULT hr =
        Request(1, kAcquisition, index, value, m_Transfer.data(), uint32_t(m_Transfer.size()));
    tokens->clear();
    if (hr != S_OK) return hr;
    for (size_t at = 0; at + 1 < m_Transfer.size(); at += 2) {
        const uint16_t token = uint16_t(m_Transfer[at] | (m_Transfer[at + 1] << 8));
        if (token == 0xFFFF) break;
        tokens->push_back(token);
    }
    return S_OK;
}

HRESULT CQVGlowmarkUSB::ReadName(uint8_t index, uint16_t value, std::u16string* name) {
    m_Transfer.fill(0);
    const HRESULT hr =
        Request(1, kAcquisition, index, value, m_Transfer.data(), uint32_t(m_Transfer.size()));
    name->clear();
    if (hr != S_OK) return hr;
    const auto* text = reinterpret_cast<const char*>(m_Transfer.data());
    *name = kestrola::os::cp1252ToUtf16(std::string_view(text, strnlen(text, m_Transfer.size())));
    return S_OK;
}

void CQVGlowmarkUSB::BuildTriggerList(int32_t kind) {
    const char* function =
        kind ? "CQVGlowmarkUSB::BuildTriggerList (Output)" : "CQVGlowmarkUSB::BuildTriggerList (Input)";
    std::vector<uint16_t> lines;
    if (ReadList(uint8_t(0x28 + kind), 0, &lines) != S_OK) {
        Fail(1, "Command Failed: Get Trigger Token List", function);
        return;
    }
    for (uint16_t token : lines) {
        auto record = std::make_unique<CQVSupportedTriggerInfo>(&m_Logger);
        std::u16string name;
        if (ReadName(uint8_t(0x29 + kind), token, &name) != S_OK) {
            Fail(1, "Command Failed: Get Trigger Token String", function);
            name = u"Undefined";
        }
        record->SetAddress(qvTriggerType(int16_t(token)));
        record->SetName(name);
        CQVSupportedTriggerInfo* raw = record.get();
        (kind ? m_OutputTriggers : m_InputTriggers)[int16_t(token)] = std::move(record);
        BuildEventList(kind, token, raw);
    }
}

void CQVGlowmarkUSB::BuildEventList(int32_t kind, uint16_t line, CQVSupportedTriggerInfo* record) {
    const char* function =
        kind ? "CQVGlowmarkUSB::BuildEventList (Output)" : "CQVGlowmarkUSB::BuildEventList (Input)";
    auto undefined = [&] {
        record->AddSupportedEvent(qvTriggerEvent(-1), u"Undefined");
        record->AddSupportedSignal(qvTriggerEvent(-1), qvTriggerSignalType(-1), u"Undefined");
    };
    std::vector<uint16_t> events;
    if (ReadList(uint8_t(0x2A + kind), line, &events) != S_OK) {
        Fail(1, "Command Failed: Get Trigger Event Token List", function);
        undefined();
        return;
    }
    if (events.empty()) {
        undefined();
        return;
    }
    for (uint16_t event : events) {
        std::u16string name;
        if (ReadName(uint8_t(0x2B + kind), event, &name) != S_OK) {
            Fail(1, "Command Failed: Get Event Token String", function);
            name = u"Undefined";
        }
        record->AddSupportedEvent(qvTriggerEvent(int16_t(event)), name);
        BuildSignalList(kind, event, record);
    }
}

void CQVGlowmarkUSB::BuildSignalList(int32_t kind, uint16_t event, CQVSupportedTriggerInfo* record) {
    const char* function =
        kind ? "CQVGlowmarkUSB::BuildSignalList (Output)" : "CQVGlowmarkUSB::BuildSignalList (Input)";
    std::vector<uint16_t> signals;
    const HRESULT read = ReadList(uint8_t(0x2C + kind), event, &signals);
    if (read != S_OK || signals.empty()) {
        if (read != S_OK) Fail(1, "Command Failed: Get Trigger Signal Token List", function);
        record->AddSupportedSignal(qvTriggerEvent(-1), qvTriggerSignalType(-1), u"Undefined");
        return;
    }
    for (uint16_t signal : signals) {
        std::u16string name;
        if (ReadName(uint8_t(0x2D + kind), signal, &name) != S_OK) {
            Fail(1, "Command Failed: Get Signal Token String", function);
            name = u"Undefined";
        }
        record->AddSupportedSignal(qvTriggerEvent(int16_t(event)), qvTriggerSignalType(int16_t(signal)),
                                   name);
    }
}

bool CQVGlowmarkUSB::TriggerCommand(qvStdCmdSet cmd, IQVParameterList* in, HRESULT* result) {
    HRESULT& hr = *result;
    auto tokens = [&](uint8_t index, uint16_t value) {
        return WriteRequestTriple(kAcquisition, index, value,
                                  uint16_t(GetParameterAsLong(in, qv_pid_trig_address_token)),
                                  uint16_t(GetParameterAsLong(in, qv_pid_trig_event_token)),
                                  uint16_t(GetParameterAsLong(in, qv_pid_trig_signal_token)));
    };
    switch (cmd) {
        case qv_std_enable_input_trigger: hr = tokens(0x2E, 1); return true;
        case qv_std_disable_input_trigger: hr = tokens(0x2E, 0); return true;
        case qv_std_disable_all_input_triggers: hr = SendRequest(kAcquisition, 0x15, 0); return true;
        case qv_std_enable_output_trigger: hr = tokens(0x36, 1); return true;
        case qv_std_disable_output_trigger: hr = tokens(0x36, 0); return true;
        case qv_std_disable_all_output_triggers: hr = SendRequest(kAcquisition, 0x16, 0); return true;
        default: return false;
    }
}
