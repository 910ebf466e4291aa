/*
 * Drives a photodiode-array detector board through vendor requests and a bulk pipe of its EZ-USB
 * interface. Each command passes a pre, a send and a post step: the send step mostly issues one
 * vendor request, whose answer lands in the shared m_reply, and the post step turns that answer or
 * a stored field into output parameters. Initialisation must come first, because it reads the
 * pixel count, creates the one-row master data object and finds the bulk pipe that a read-out
 * needs. A read-out request leaves the byte count in m_reply, the spectrum is then fetched and
 * decoded into the master, and the defined areas are cut from it. Since m_reply is overwritten by
 * the next request, no other request may come between a send step and the post step that reads it.
 */
#include "hardware/QVHardware/usb_ccd/pda_controller.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/support/com_error.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "platform/com/safe_array.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

// The identification reply holds the coefficient texts back to back from byte 9: field k starts at
// 9 + 13 * k, so the five start at 9, 22, 35, 48 and 61 and end before byte 74.
constexpr size_t kFitFields = 5, kFitWidth = 13, kFitOffset = 9;
constexpr uint16_t kStringLanguage = 0x001B;

// Element i of a coefficient array as a double, read as the kind the array
// holds (a float array read into a double would send garbage to the board);
// false for a kind that holds no number.
bool CoefficientAt(const kestrola::com::SAFEARRAY* array, VARTYPE kind, uint64_t i, double* out) {
    const bool numbers =
        kind == VT_R8 || kind == VT_R4 || kind == VT_I4 || kind == VT_I2 || kind == VT_VARIANT;
    return numbers && SUCCEEDED(kestrola::com::safeArrayElementAsDouble(array, i, out));
}

}  // namespace

CQVUSBPDACtrlr::CQVUSBPDACtrlr(const qvstream& stream) : CQVUSBCCDCtrlr(stream) {
    m_bulkInEndpoint = 0x86;
    // Gain steps run from 0 to 63 and are not linear: step 0 gives 6 / (5 + 1) = 1.0, step 42
    // gives 6 / (5/3 + 1) = 2.25 and step 63 gives 6 / 1 = 6.0. The table serves the descriptions
    // in the gain list; the token handed out there is the step number.
    for (size_t i = 0; i < m_gainTable.size(); ++i)
        m_gainTable[i] = static_cast<float>(6.0 / ((63.0 - double(i)) * 5.0 / 63.0 + 1.0));
    BuildInputTriggerList();
    m_ezUsb.Attach(stream);
}

CQVUSBPDACtrlr::~CQVUSBPDACtrlr() = default;

void CQVUSBPDACtrlr::StreamReplaced() {
    CQVUSBCCDCtrlr::StreamReplaced();
    // m_ezUsb was attached to the earlier stream in the constructor, so it has to be attached
    // again whenever the base class takes a new one.
    m_ezUsb.Attach(m_Stream);
}

int32_t CQVUSBPDACtrlr::BuildInputTriggerList() {
    if (m_InputTriggers.count(0)) return 0;
    auto line = std::make_unique<CQVSupportedTriggerInfo>(&m_Logger);
    line->SetAddress(static_cast<qvTriggerType>(0));
    line->SetName(u"Sivrand");
    const auto onStart = static_cast<qvTriggerEvent>(0);
    line->AddSupportedEvent(onStart, u"On Start");
    line->AddSupportedSignal(onStart, qvTrigSigTypeTTLHigh, u"TTL High");
    line->AddSupportedSignal(onStart, qvTrigSigTypeTTLLow, u"TTL Low");
    m_InputTriggers[0] = std::move(line);
    return 0;
}

Variant CQVUSBPDACtrlr::FitCoefficients() const {
    Variant copy;
    kestrola::com::VariantCopy(&copy, &m_fitCoefficients);
    return copy;
}

// Formats a coefficient for the board with five decimals and an exponent: 1.5 becomes
// "1.50000e+00", 11 characters, or 12 with a minus sign.
std::string CQVUSBPDACtrlr::FitText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.5e", value);
    std::string s(text);
    // Three exponent digits with a leading zero become two.
    const size_t e = s.find('e');
    // Some C runtimes print three exponent digits. In "1.50000e+000" the part from 'e' on is 5
    // characters long and its first digit is 0, so that digit goes and "1.50000e+00" remains;
    // "e+100" keeps all three because its first digit is not 0.
    if (e != std::string::npos && s.size() - e == 5 && s[e + 2] == '0') s.erase(e + 2, 1);
    return s;
}

std::u16string CQVUSBPDACtrlr::ReadProductString() {
    std::vector<uint8_t> descriptor(512, 0);
    DriverRequest(m_pPort.get(), kestrola::hw::kEzDeviceDescriptor, nullptr, 0, descriptor.data(),
                  static_cast<uint32_t>(descriptor.size()));
    // Byte 15 of a USB device descriptor is the index of the product string, which the second
    // request needs; hence the order of the two requests.
    const uint8_t product = descriptor[15];
    // The product string in language 27, as the boards are asked for it.
    std::vector<uint8_t> text(512, 0);
    // The request is the string index, a zero byte and the language with its low byte first.
    uint8_t request[4] = {product, 0, uint8_t(kStringLanguage), uint8_t(kStringLanguage >> 8)};
    DriverRequest(m_pPort.get(), kestrola::hw::kEzStringDescriptor, request, sizeof request,
                  text.data(), static_cast<uint32_t>(text.size()));
    // The first byte of a string descriptor is its total length, including that byte and the type
    // byte skipped below. Reading is limited to it so that the zero padding of the buffer is not
    // taken as text.
    const size_t length = std::min<size_t>(text[0], text.size());
    CQVByteReader r(std::span<const uint8_t>(text).first(length), QVByteOrder::little);
    r.Skip(2);
    std::u16string out;
    // The text ends at a zero character or when fewer than two bytes are left, so an odd last byte
    // is dropped.
    while (r.Remaining() >= 2) {
        const char16_t c = static_cast<char16_t>(r.U16());
        if (c == 0) break;
        out.push_back(c);
    }
    return out;
}

// Identifies the board and fills every field that later commands rely on. A _com_error thrown by
// any step ends in false, and fields set before that step keep their new values. The coefficients,
// pixel count and exposure time all come from the first reply, so they must be taken before the
// further parameter requests lower down replace m_reply.
bool CQVUSBPDACtrlr::IsHardwarePresent() {
    try {
        VendorReadReply(kCommand, 0, 1);
        // Five coefficient texts of 13 characters, counted from 1 as the
        // detector's linearizer reads them.
        kestrola::com::SAFEARRAY* array = kestrola::com::SafeArrayCreateVector(VT_R4, 1, kFitFields);
        if (array) {
            auto* values = static_cast<float*>(array->pvData);
            for (size_t k = 0; k < kFitFields; ++k) {
                // One byte longer than the field and zeroed, so that strtod finds a terminator
                // even when all 13 characters are used.
                char field[kFitWidth + 1] = {};
                std::memcpy(field, m_reply.data() + kFitOffset + kFitWidth * k, kFitWidth);
                values[k] = static_cast<float>(std::strtod(field, nullptr));
            }
            m_fitCoefficients = Variant::adoptArray(array, VT_R4);
        }
        // Numbers in the reply have the high byte first: the pixel count is at bytes 3 and 4, the
        // exposure time at bytes 7 and 8. Bytes 0x04 0x00 give 1024.
        CQVByteReader id(m_reply, QVByteOrder::big);
        id.Seek(3);
        const uint16_t pixels = id.U16();
        id.Seek(7);
        m_exposureMs = id.U16();

        // The chip's size changes with the master data object the read-out
        // fills: an array that cannot be made leaves both as they were.
        auto area = std::make_unique<CQVAreaInfo>();
        area->xSize = pixels;
        area->ySize = 1;
        area->xBin = area->yBin = 1;
        ComPtr<IQVDataProvider> master;
        // The master holds 32-bit integers; ReadSpectrum casts its data pointer to int32_t and
        // depends on this format.
        if (pixels < 1 || FAILED(NewAreaObject(*area, qvDFInt32, &master))) return false;
        master->put_SignalIndex(1);
        master->SetOffset(1, 0);
        area->data = master;
        // From here the chip counts as one area covering the full row, and the area count goes
        // back to 1 on each successful identification.
        m_area = std::move(area);
        m_areaCount = 1;
        m_chipInfo.activeX = pixels;
        m_chipInfo.activeY = 1;

        // The bulk pipe: its index, packet size and half its transfer limit
        // (the read chunk, not rounded to packets).
        std::vector<uint8_t> pipes(296, 0);
        DriverRequest(m_pPort.get(), kestrola::hw::kEzPipeInfo, nullptr, 0, pipes.data(), 296);
        CQVByteReader head(pipes, QVByteOrder::little);
        head.Seek(12);
        // The pipe list has a 16-byte head with the pipe count at byte 12, then entries of 20
        // bytes each. The 296-byte buffer holds 14 of them (16 + 14 * 20), and the loop condition
        // stops there even if the board reports a larger count.
        const uint32_t count = head.U32();
        for (uint8_t n = 0; n < count && 16 + 20 * size_t(n) + 20 <= pipes.size(); ++n) {
            CQVByteReader entry(std::span<const uint8_t>(pipes).subspan(16 + 20 * size_t(n), 20),
                                QVByteOrder::little);
            const uint16_t packet = entry.U16();
            // An entry has the packet size at bytes 0 and 1, the endpoint address at byte 2 and
            // the transfer limit at byte 12. Only the entry of the bulk-in endpoint set in the
            // constructor is used; n is kept because bulk reads name the pipe by its index, not by
            // its address. Without a match the three fields stay as they were.
            if (entry.U8() != uint8_t(m_bulkInEndpoint)) continue;
            entry.Seek(12);
            m_pipe = n;
            m_maxPacket = packet;
            m_readChunk = entry.U32() / 2;
        }

        m_strFirmwareVersion = ReadProductString();
        const std::string text(m_strFirmwareVersion.begin(), m_strFirmwareVersion.end());
        m_dFirmwareVersion = 0;
        // The version number starts at the first digit among the first 40 characters: "VER 1.23"
        // gives 1.23. A text without a digit leaves 0, which selects the behaviour for old
        // firmware in the comparisons on this field.
        for (size_t i = 0; i < text.size() && i < 40; ++i)
            if (text[i] >= '0' && text[i] <= '9') {
                m_dFirmwareVersion = std::strtod(text.c_str() + i, nullptr);
                break;
            }
        if (const size_t ver = text.find("VER"); ver != std::string::npos) {
            const int major = std::atoi(text.c_str() + ver + 3);
            const size_t dot = text.find('.', ver);
            const int minor = dot == std::string::npos ? 0 : std::atoi(text.c_str() + dot + 1);
            // The data divisor is requested from version 0.99 on: "VER 0.99" gives major 0 and
            // minor 99 and passes, "VER 0.98" does not and leaves m_dataDivisor unchanged. Without
            // a dot after "VER" the minor number counts as 0.
            if (major > 0 || (major == 0 && minor > 98)) {
                VendorReadReply(kParameter, 0, 25);
                m_dataDivisor = static_cast<uint16_t>(m_reply[0] << 8 | m_reply[1]);
            }
        }
        // Firmware from 1.11 on reports the pixel spacing itself. For older boards it is derived
        // from the pixel count: 1024 pixels give 250, 2048 give 140 and 4096 give 80.
        if (m_dFirmwareVersion >= 1.11) {
            VendorReadReply(kParameter, 0, 32);
            m_chipInfo.horizontalSpacing = ReplyWord() / 100;
        } else {
            m_chipInfo.horizontalSpacing = pixels < 2001 ? 250 : pixels < 3001 ? 140 : 80;
        }
        m_chipInfo.verticalSpacing = 1;
        m_chipInfo.maxTemperature = 300;
        return true;
    } catch (const _com_error& error) {
        m_Logger.Log(1, "[%s] The board did not identify itself (0x%08x)\n",
                     "CQVUSBPDACtrlr::IsHardwarePresent", static_cast<unsigned>(error.Error()));
        return false;
    }
}

HRESULT CQVUSBPDACtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_init:
            // The result is not passed on, so initialisation succeeds here either way. If no
            // master was ever created, ReadSpectrum reports it later as a detector that has not
            // been identified.
            IsHardwarePresent();
            return S_OK;
        case qv_std_get_firmware_version:
        case qv_std_set_shutter:
        case qv_std_detector_set_exposure_time:
        case qv_std_detector_get_exposure_time:
        case qv_std_detector_start:
        case qv_std_detector_status:
        case qv_std_detector_get_result:
        case qv_std_set_operating_mode_value:
            return S_OK;
        default:
            return CQVUSBCCDCtrlr::PreCommandEx(cmd, in);
    }
}

// Issues the request that belongs to a command. Commands that the post step answers from stored
// fields are accepted here without any traffic, and commands not listed go to the base class.
HRESULT CQVUSBPDACtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_detector_set_gain:
            VendorReadReply(kParameter, static_cast<uint16_t>(QVParamLong(in, qv_pid_gain)), 100);
            return S_OK;
        case qv_std_detector_read_gain:
            VendorReadReply(kParameter, 0, 101);
            return S_OK;
        case qv_std_detector_start: {
            Variant flag;
            // A missing or empty shutter flag means an open shutter, so a caller has to ask for a
            // dark exposure explicitly.
            bool open = true;
            if (in && SUCCEEDED(in->GetParameterById(qv_pid_shutter_flag, flag.put())) && !flag.isEmpty())
                open = QVParamFlag(in, qv_pid_shutter_flag);
            // 0x52 starts an exposure with the shutter open, 0x54 with it closed. Firmware below
            // 1.0 gets 0x52 whatever the flag says. The exposure time travels as the request
            // value: a closed-shutter start of 100 ms on version 1.23 sends value 100 with index
            // 0x54.
            const uint16_t index = open || m_dFirmwareVersion < 1.0 ? 0x52 : 0x54;
            VendorReadReply(kCommand, static_cast<uint16_t>(m_exposureMs), index);
            return S_OK;
        }
        case qv_std_detector_status:
            VendorReadReply(kCommand, 0, 2);
            return S_OK;
        case qv_std_detector_get_result:
            // The first two bytes of this reply are the size of the waiting spectrum, which
            // ReadSpectrum takes from m_reply in the post step.
            VendorReadReply(kReadOut, 0, 0);
            return S_OK;
        case qv_std_enable_input_trigger: {
            const int32_t signal = QVParamLong(in, qv_pid_trig_signal_token);
            // Chooses the signal level first, with value 1 for signal token 0 and value 0 for any
            // other. The trigger itself is switched on in the post step by index 0x56 with value
            // 1; the disable commands send the same index with value 0.
            VendorReadReply(kCommand, signal == 0 ? 1 : 0, 0x58);
            return S_OK;
        }
        case qv_std_disable_input_trigger:
        case qv_std_disable_all_input_triggers:
            VendorReadReply(kCommand, 0, 0x56);
            return S_OK;
        case qv_std_detector_ccd_set_fit_parameters: {
            Variant value;
            if (in) in->GetParameterById(qv_pid_parameter_value, value.put());
            // A value that is no array, or an array with more than five elements, sends nothing
            // and still counts as success.
            if (!(value.vt & VT_ARRAY) || !value.parray) return S_OK;
            const uint64_t count = kestrola::com::safeArrayElementCount(value.parray);
            if (count > kFitFields) return S_OK;
            int32_t lower = 0;
            kestrola::com::SafeArrayGetLBound(value.parray, 1, &lower);
            const VARTYPE kind = static_cast<VARTYPE>(value.vt & ~VT_ARRAY);
            // All elements are converted before the first write, so an unreadable element cannot
            // leave the board with a mix of new and old coefficients.
            std::vector<double> numbers(count);
            // An array that holds no numbers sends nothing, as a value that is no array.
            for (int32_t i = 0; i < int32_t(count); ++i)
                if (!CoefficientAt(value.parray, kind, uint64_t(i), &numbers[size_t(i)])) return S_OK;
            for (int32_t i = 0; i < int32_t(count); ++i) {
                // Reading counts from 0 while the board counts by the array's own lower bound. For
                // an array like the one built in IsHardwarePresent, with lower bound 1, i = 0 to 4
                // is sent under 1 to 5.
                const int32_t at = lower + i;
                const std::string text = FitText(numbers[size_t(i)]);
                // The board takes each coefficient under its array index.
                VendorWrite(kParameter, static_cast<uint16_t>(at), 111,
                            reinterpret_cast<const uint8_t*>(text.data()),
                            static_cast<uint32_t>(text.size()));
            }
            return S_OK;
        }
        case qv_std_mcd_define_area:
            return DefineArea(in);
        // Nothing to send for these: the post step answers them from fields or constants, stores a
        // value, or just clears the output list.
        case qv_std_init:
        case qv_std_get_firmware_version:
        case qv_std_set_shutter:
        case qv_std_detector_set_exposure_time:
        case qv_std_detector_get_exposure_time:
        case qv_std_detector_set_temperature_set_point:
        case qv_std_detector_read_temperature_set_point:
        case qv_std_detector_get_data_size:
        case qv_std_detector_get_first_available_gain:
        case qv_std_detector_get_next_available_gain:
        case qv_std_detector_get_multiacq_delay:
        case qv_std_mcd_read_chip_info:
        case qv_std_mcd_define_acq_format:
        case qv_std_mcd_get_first_available_adc:
        case qv_std_mcd_get_next_available_adc:
        case qv_std_mcd_get_current_adc:
        case qv_std_mcd_set_multiacq_clean_count:
        case qv_std_mcd_get_multiacq_clean_count:
            return S_OK;
        default:
            return CQVUSBCCDCtrlr::SendCommandEx(cmd, in);
    }
}

// Turns pairs of bytes, high byte first, into 32-bit values: 0x12 0x34 becomes 4660. It stops at
// the pixel count or when the bytes run out, whichever comes first, so a longer block cannot write
// past the row and a shorter one leaves the remaining pixels untouched.
void CQVUSBPDACtrlr::DecodePixels(const uint8_t* bytes, size_t count, int32_t* values,
                                  int32_t pixels) const {
    CQVByteReader r(std::span<const uint8_t>(bytes, count), QVByteOrder::big);
    for (int32_t m = 0; m < pixels && r.Remaining() >= 2; ++m) values[m] = r.U16();
}

// Fetches the spectrum announced by the read-out request into the master data object. It must run
// straight after that request, as the byte count is still in m_reply.
HRESULT CQVUSBPDACtrlr::ReadSpectrum() {
    const char* const function = "CQVUSBPDACtrlr::ReadSpectrum";
    if (!Master()) return Fail(E_FAIL, "The detector has not been identified", function);
    const uint32_t bytes = static_cast<uint32_t>(m_reply[0] << 8 | m_reply[1]);
    Variant pointer;
    if (FAILED(Master()->GetDataPtr(pointer.put())) || !pointer.byref) return E_FAIL;
    auto* values = static_cast<int32_t*>(pointer.byref);
    if (bytes > 0) {
        // The buffer only grows, so repeated read-outs of one size allocate once. It may be longer
        // than the current spectrum, which is why the byte count is passed on separately.
        if (m_spectrum.size() < bytes) m_spectrum.resize(bytes);
        uint8_t pipe[4] = {m_pipe, 0, 0, 0};
        const uint32_t got = DriverRequest(m_pPort.get(), kestrola::hw::kEzBulkRead, pipe,
                                           sizeof pipe, m_spectrum.data(), bytes);
        // A short transfer is refused before decoding, so the master keeps its previous values
        // instead of a partly new row.
        if (got < bytes) return Fail(E_FAIL, "The board sent an incomplete spectrum", function);
        DecodePixels(m_spectrum.data(), bytes, values, m_chipInfo.activeX);
    }
    // The length is in bytes, four for each 32-bit pixel of the full row.
    ScaleData32(reinterpret_cast<uint8_t*>(values), m_chipInfo.activeX * 4);
    return S_OK;
}

HRESULT CQVUSBPDACtrlr::ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList*) {
    ComPtr<IQVResultsProvider> results = QVResultsProviderOf(in);
    // Without a results object in the list, or without a master, there is nothing to fill and the
    // call still succeeds.
    if (!results || !Master()) return S_OK;
    results->Clear();
    for (int32_t n = 1; n <= m_areaCount; ++n) {
        const std::u16string name = QVAreaResultName(n, 1);
        CQVAreaInfo* area = GetAreaInfo(static_cast<uint32_t>(n), 1);
        ComPtr<IQVDataObject> made;
        if (FAILED(Master()->GetSubRegionAsDataObject(area->xOrigin, area->xSize, area->yOrigin,
                                                      area->ySize, area->xBin, area->yBin,
                                                      made.put())) ||
            !made) {
            m_Logger.Log(1, "[%s] Area %d lies outside the array\n",
                         "CQVUSBPDACtrlr::ReadAndFillResultsObject", int(n));
            // An area that cannot be cut out is logged and skipped; the remaining areas are still
            // delivered under their own numbers.
            continue;
        }
        ComPtr<IQVDataProvider> object;
        made->QueryInterface(IQVDataProvider::iid, reinterpret_cast<void**>(object.put()));
        if (!object) continue;
        object->put_Description(kestrola::com::BStr(name).get());
        object->put_SignalIndex(n);
        object->SetPropertyValue(qvDIPXAxisLabel, Variant(u"Pixels"));
        object->SetPropertyValue(qvDIPXAxisUnitsString, Variant(u"Pixel#"));
        object->SetPropertyValue(qvDIPYAxisLabel, Variant(u"Intensity"));
        object->SetPropertyValue(qvDIPYAxisUnitsString, Variant(u"Counts"));
        results->AppendDataObject(object.get(), Variant(name));
    }
    return S_OK;
}

void CQVUSBPDACtrlr::PostGainEntry(IQVParameterList* out) {
    if (m_gainIndex > 63) {
        // Parks the cursor just past the last step. A further call for the next gain raises it to
        // 65, lands here again and returns it to 64, so the end marker repeats and the cursor does
        // not run on.
        m_gainIndex = 64;
        out->AddParameter(Variant(int32_t(-1)), qv_pid_value_token);
        out->AddParameter(Variant(u"End Of List"), qv_pid_short_description);
        return;
    }
    char text[32];
    // Step 0 reads "1.000x", step 42 "2.250x" and step 63 "6.000x".
    std::snprintf(text, sizeof text, "%4.3fx", double(m_gainTable[size_t(m_gainIndex)]));
    const std::u16string name(text, text + std::strlen(text));
    out->AddParameter(Variant(m_gainIndex), qv_pid_value_token);
    out->AddParameter(Variant(name), qv_pid_short_description);
    out->AddParameter(Variant(name), qv_pid_long_description);
}

HRESULT CQVUSBPDACtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    // Callers may pass no output list; the values are then dropped while the rest of the command
    // still runs.
    const auto add = [out](Variant value, qvParamId id) {
        if (out) out->AddParameter(value, id);
    };
    switch (cmd) {
        case qv_std_init: {
            if (out) out->Clear();
            ComPtr<IQVSystemReqd> detector = ComPtr<IQVSystemReqd>::adopt(
                FindControlledDevice(qvDevClassDetector, qvDevTypeMCD, -1));
            // Hands the coefficients read during the pre step to the detector device, whose
            // linearizer uses them. Without a controlled detector this is skipped.
            if (detector)
                detector->SetDeviceConfigProperty(qvDevConfigFitParameters, m_fitCoefficients,
                                                  Variant::missing(), Variant::missing(),
                                                  Variant::missing());
            return S_OK;
        }
        case qv_std_get_firmware_version:
            if (out) out->Clear();
            add(Variant(m_strFirmwareVersion), qv_pid_firmware_version);
            return S_OK;
        case qv_std_detector_set_exposure_time:
            if (out) out->Clear();
            // Setting the exposure time causes no traffic: the value is stored here and goes to
            // the board with the next start command.
            QVExposureMsOf(*this, in, &m_exposureMs);
            return S_OK;
        case qv_std_detector_get_exposure_time:
            if (out) out->Clear();
            add(Variant(m_exposureMs), qv_pid_integration_time);
            return S_OK;
        case qv_std_detector_read_gain:
            if (out) out->Clear();
            add(Variant(int32_t(m_reply[0])), qv_pid_gain);
            return S_OK;
        case qv_std_detector_status:
            if (out) out->Clear();
            // Any nonzero first byte of the status reply is reported as true.
            add(Variant(m_reply[0] != 0), qv_pid_status);
            return S_OK;
        case qv_std_detector_get_data_size:
            if (out) out->Clear();
            add(Variant(m_chipInfo.activeX), qv_pid_ccd_total_data_points_plus1);
            // The board sends two bytes per pixel, so 1024 pixels are reported with a buffer size
            // of 2048 bytes.
            add(Variant(m_chipInfo.activeX * 2), qv_pid_ccd_data_buf_size);
            return S_OK;
        case qv_std_detector_get_result: {
            // The read comes before the results object is cleared, so a failed transfer leaves the
            // earlier results in place.
            if (HRESULT hr = ReadSpectrum(); FAILED(hr)) return hr;
            return ReadAndFillResultsObject(in, out);
        }
        case qv_std_detector_get_first_available_gain:
        case qv_std_detector_get_next_available_gain:
            if (!out) return S_OK;
            out->Clear();
            // The cursor belongs to the controller, not to the caller: asking for the first gain
            // restarts the list for everyone. Without an output list the command returns above and
            // the cursor does not move.
            m_gainIndex = cmd == qv_std_detector_get_first_available_gain ? 0 : m_gainIndex + 1;
            PostGainEntry(out);
            return S_OK;
        case qv_std_mcd_read_chip_info:
            if (out) out->Clear();
            AddChipInfoParameters(m_chipInfo, out);
            return S_OK;
        case qv_std_mcd_get_first_available_adc:
            if (out) out->Clear();
            add(Variant(int32_t(0)), qv_pid_value_token);
            add(Variant(u"16 Bit"), qv_pid_short_description);
            add(Variant(u"16 Bit ADC"), qv_pid_long_description);
            return S_OK;
        case qv_std_mcd_get_next_available_adc:
            if (out) out->Clear();
            // The list holds a single converter, so asking for the next one gives the end marker
            // straight away, with the same -1 token that ends the gain list.
            add(Variant(int32_t(-1)), qv_pid_value_token);
            add(Variant(u"End Of List"), qv_pid_short_description);
            return S_OK;
        case qv_std_enable_input_trigger:
            if (out) out->Clear();
            VendorReadReply(kCommand, 1, 0x56);
            return S_OK;
        // No values to return; the list is cleared so that entries of an earlier command are not
        // taken for an answer.
        case qv_std_set_shutter:
        case qv_std_detector_set_temperature_set_point:
        case qv_std_detector_read_temperature_set_point:
        case qv_std_detector_start:
        case qv_std_detector_get_multiacq_delay:
        case qv_std_mcd_define_acq_format:
        case qv_std_mcd_define_area:
        case qv_std_mcd_get_current_adc:
        case qv_std_mcd_get_multiacq_clean_count:
        case qv_std_disable_input_trigger:
        case qv_std_disable_all_input_triggers:
            if (out) out->Clear();
            return S_OK;
        default:
            return CQVUSBCCDCtrlr::PostCommandEx(cmd, in, out);
    }
}
