// The PMT board's command set.

#include "hardware/QVHardware/boards/usb_pmt_controller.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hardware/PortLink/crt_text.h"
#include "hardware/QVHardware/outside/outside_support.h"
#include "platform/com/safe_array.h"
#include "platform/os/text.h"

using kestrola::com::Variant;
using qvoutside::Param;

namespace {

// Turns numbered commands into vendor requests to the USB board and the board's replies into
// output parameters. A command passes through three calls in order: PreCommandEx sends a set
// request at once or stores a get request in m_Prepared, SendCommandEx does nothing for nearly all
// of them, and PostCommandEx carries out the stored read and decodes it. m_Prepared holds one
// request, so the three calls for one command must not be mixed with those of another. Commands
// that isOurs refuses go to CQVUSBBoardSelfTest. IsHardwarePresent fills m_strIdentity, from which
// the firmware version is answered later without a transfer.
CQVBoardProfile pmtProfile() {
    CQVBoardProfile p;
    // prepareDiagnostics counts and reopens boards by this same constant, so the profile and the
    // diagnostics must keep sharing it.
    p.mainId = CQVUSBPMTCtrlr::kProductId;
    p.hexFile = "zrw_pmt.hex";
    p.iicFile = "zrw_pmt.iic";
    p.deviceName = "USB:,QVUSB_PROD_ID_ZRW_PMT,";
    p.boardTitle = "ZRW PMT";
    p.unprogrammedRamTest = false;
    p.eepromSelects = {0x51, 0x55};
    p.selectEepromByRequest = true;
    p.eepromTestNamesEeproms = true;
    p.eepromTestReloads = false;
    p.programBootLoader = false;
    p.programLineBlanks = false;
    p.unprogrammedLoadServesBatch = true;
    return p;
}

// The input converted to `vt` (absent: 0 of that type). A value that does
// not fit the type or is no number ends the command with the conversion's
// error before anything is sent.
Variant as(IQVParameterList* in, qvParamId id, VARTYPE vt) {
    Variant value = Param(in, id);
    if (value.isEmpty()) {
        // The zero takes the requested type too, because PrepareWrite chooses the number of data
        // bytes from the variant's type: an absent VT_I2 parameter still goes out as two bytes.
        Variant zero(int32_t(0));
        zero.changeType(vt);
        return zero;
    }
    const HRESULT hr = value.changeType(vt);
    if (FAILED(hr)) throw _com_error(hr);
    return value;
}

// Converts to 32 bits first and then keeps the low 16, so a negative or large number wraps instead
// of failing: -1 gives 0xFFFF and 65537 gives 1.
uint16_t u16(IQVParameterList* in, qvParamId id) { return uint16_t(as(in, id, VT_I4).lVal & 0xFFFF); }

// Decides which commands this class answers itself. All three command steps ask it and then make
// their own exceptions for a few ids, so a new id needs a look at each step as well as a case in
// the switches.
bool isOurs(int32_t id) {
    switch (id) {
        case 10: case 14: case 15: case 22: case 188: case 189: case 209: case 210: case 211:
        case 212: case 215: case 216: case 217: case 220: case 222: case 223: case 224:
        case 226: case 227: case 229: case 390:
            return true;
        default:
            return (id >= 231 && id <= 240) || (id >= 368 && id <= 375);
    }
}

}  // namespace

CQVUSBPMTCtrlr::CQVUSBPMTCtrlr(const qvstream& stream) : CQVUSBBoardSelfTest(stream, pmtProfile()) {
    m_strControllerName = u"ZRW PMT";
    AddSupportedDeviceType(QVSYSTEMLIBLib::qvDevTypeSCD);
}

CQVUSBPMTCtrlr::~CQVUSBPMTCtrlr() {
    // The LED test may be waiting for its operator, so it is told to give up before the worker is
    // stopped. This has to happen here and not in a base destructor, since the lock, condition and
    // flag the test uses are destroyed right after this body.
    m_bAbortQuestion = true;
    m_Answered.notify_all();
    StopDiagnosticWorker();
}

bool CQVUSBPMTCtrlr::IsHardwarePresent() {
    // Every path answers true; what varies is whether m_strIdentity is refreshed. Without a port,
    // after a failed read or for an unprogrammed board it keeps its earlier value.
    if (!m_pBoardPort) return true;
    std::vector<uint8_t> descriptor(512, 0);
    if (FAILED(m_pBoardPort->ReadDevice(0x222004, nullptr, 0, descriptor.data(), 512))) return true;
    // In a USB device descriptor, bytes 10 and 11 hold the product id, low byte first, and byte 15
    // holds the index of the product string, which the next request asks for.
    const uint16_t product = uint16_t(descriptor[10] | (descriptor[11] << 8));
    // The language word the board's driver has always passed.
    uint8_t request[4] = {descriptor[15], 0, 0x1B, 0x00};
    std::vector<uint8_t> text(512, 0);
    if (FAILED(m_pBoardPort->ReadDevice(0x222044, request, 4, text.data(), 512))) return true;
    if (product == kUnprogrammed) return true;
    std::u16string identity;
    // Byte 0 of a string descriptor is its total length and the UTF-16 text starts at byte 2. A
    // length of 14 thus covers exactly six characters; a length below 2 is not believed, and the
    // scan then runs until a zero character, six characters or the end of the buffer.
    const size_t end = std::min<size_t>(text[0] >= 2 ? text[0] : 512, 512);
    for (size_t b = 2; b + 1 < end && identity.size() < 6; b += 2) {
        const char16_t c = char16_t(text[b] | (text[b + 1] << 8));
        if (!c) break;
        identity.push_back(c);
    }
    m_strIdentity = identity;
    return true;
}

double CQVUSBPMTCtrlr::VersionOf(const std::u16string& identity) {
    // Skips to the first digit, looking no further than 40 characters, and parses from there:
    // "PMT2.1" gives 2.1. Without a digit the index stops at the text's end, where substr still
    // yields an empty string.
    size_t at = 0;
    while (at < identity.size() && at < 40 && (identity[at] < u'0' || identity[at] > u'9')) ++at;
    // As narrow text, so a character past ASCII ends the number.
    return kestrola::hw::crtAtof(kestrola::os::utf16ToCp1252(identity.substr(at)));
}

HRESULT CQVUSBPMTCtrlr::PrepareWrite(uint8_t request, const kestrola::com::VARIANT& value,
                                     uint16_t index, Prepared* out) {
    // A write has no use for the length field; Transfer takes the byte count from the data
    // instead.
    out->direction = 0;
    out->request = request;
    out->index = index;
    out->data.clear();
    // Appends the low n bytes, lowest first. A VT_I4 of 0x00012345 becomes 45 23 01 00, while
    // wValue has room for just 0x2345, so the data stage is what carries the full number.
    auto bytes = [&](uint32_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) out->data.push_back(uint8_t(v >> (8 * i)));
    };
    switch (value.vt) {
        case VT_I1: case VT_UI1: bytes(value.bVal, 1); out->value = value.bVal; break;
        case VT_I2: case VT_UI2: bytes(value.uiVal, 2); out->value = value.uiVal; break;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
            bytes(value.ulVal, 4);
            out->value = uint16_t(value.ulVal & 0xFFFF);
            break;
        // The data stage carries the float's bit pattern and wValue the number rounded to an
        // integer, halves away from zero: 2.5 sends the bytes 00 00 20 40 with a wValue of 3.
        case VT_R4: {
            uint32_t bits = 0;
            std::memcpy(&bits, &value.fltVal, 4);
            bytes(bits, 4);
            out->value = uint16_t(std::lround(value.fltVal));
            break;
        }
        // Text, empty and other variants end here, before the caller has stored or sent anything.
        default: return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CQVUSBPMTCtrlr::Transfer(Prepared& r, std::vector<uint8_t>* reply) {
    // BoardRequest takes the index before the value, the reverse of the order in PreCommandEx's
    // read helper; both are 16-bit numbers, so the compiler would not notice a swap.
    if (r.direction == 0) return BoardRequest(0, r.request, r.index, r.value, r.data.data(), uint32_t(r.data.size()));
    std::vector<uint8_t> buffer(r.length, 0);
    uint32_t got = 0;
    HRESULT hr = S_OK;
    // A read of length 0, as for a kinetic series of no points, makes no request and succeeds with
    // an empty reply.
    if (r.length > 0) hr = BoardRequest(1, r.request, r.index, r.value, buffer.data(), r.length, &got);
    // Trimmed to the bytes that really arrived, since PostCommandEx judges a reply by its size.
    // The reply is handed over after a failed request as well.
    if (got < buffer.size()) buffer.resize(got);
    if (reply) *reply = std::move(buffer);
    return hr;
}

HRESULT CQVUSBPMTCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // Ids 10 and 212 are in isOurs but have their first step in the base class.
    const int32_t id = cmd;
    if (!isOurs(id) || id == 10 || id == 212) return CQVUSBBoardSelfTest::PreCommandEx(cmd, in);
    Prepared r;
    // Stores the request without touching the board; the transfer waits for PostCommandEx, which
    // has the output list to fill.
    auto read = [&](uint8_t request, uint16_t value = 0, uint16_t index = 0, uint32_t length = 4) {
        r = {};
        r.direction = 1;
        r.request = request;
        r.value = value;
        r.index = index;
        r.length = length;
        m_Prepared = r;
        return S_OK;
    };
    // Sends at once, so a refused request fails the command in this step. The copy in m_Prepared
    // has direction 0, which tells PostCommandEx that nothing is left to read.
    auto write = [&](uint8_t request, const Variant& value, uint16_t index = 0) {
        HRESULT hr = PrepareWrite(request, value, index, &r);
        if (hr != S_OK) return hr;
        m_Prepared = r;
        return Transfer(r, nullptr);
    };
    auto none = [&](uint8_t request) {
        r = {};
        r.direction = 0;
        r.request = request;
        m_Prepared = r;
        return Transfer(r, nullptr);
    };
    switch (cmd) {
        case qv_std_detector_status:
        case qv_std_lifetime_get_hv: return read(0xB5);
        case qv_std_lifetime_set_hv: return write(0xBC, as(in, qv_pid_status, VT_I1));
        case qv_std_detector_read_gain: return read(0xB8, 0, u16(in, qv_pid_device_number));
        case qv_std_detector_set_gain: return write(0xB9, as(in, qv_pid_gain, VT_I2));
        case qv_std_zrw_pmt_get_configdata: return read(0xB0, 0, 0, 18);
        case qv_std_zrw_pmt_get_socket_configdata: return read(0xB1, 0, 0, 18);
        case qv_std_zrw_pmt_set_configdata:
        case qv_std_zrw_pmt_set_socket_configdata: {
            // The text's first 17 characters after a leading byte, as the
            // read side returns them.
            std::u16string text;
            Param(in, qv_pid_firmware_version).toText(&text);
            r = {};
            r.direction = 0;
            r.request = cmd == qv_std_zrw_pmt_set_configdata ? 0xB0 : 0xB1;
            // Byte 0 stays zero and the text starts at byte 1, cut to the low byte of each
            // character: "AB" goes out as 00 41 42 followed by fifteen zeros.
            r.data.assign(18, 0);
            for (size_t i = 0; i < 17 && i < text.size(); ++i) r.data[i + 1] = uint8_t(text[i]);
            m_Prepared = r;
            return Transfer(r, nullptr);
        }
        case qv_std_zrw_pmt_acq_mode: {
            const Variant v = as(in, qv_pid_lifetime_enabled, VT_I1);
            // Remembered before the transfer, so the member holds the requested mode even when the
            // board refuses it. The DC offset below is handled the same way.
            m_nAcqMode = v.cVal;
            return write(0xBD, v);
        }
        case qv_std_zrw_pmt_freq_range: {
            const Variant v{int8_t(m_nFrequencyRange)};
            return write(0xBC, v);
        }
        case qv_std_zrw_pmt_get_dcoffset: return read(0xBE);
        case qv_std_zrw_pmt_set_dcoffset: {
            const Variant v = as(in, qv_pid_pmt_dcoffset, VT_I2);
            m_dDcOffset = v.iVal;
            return write(0xBF, v);
        }
        case qv_std_zrw_pmt_get_adc_channel:
            // The value token travels as wValue and the channel as the index, the layout
            // ReadMuxVoltage in the diagnostics also uses for request 0xC0.
            return read(0xC0, u16(in, qv_pid_value_token), u16(in, qv_pid_channel_num));
        case qv_std_zrw_pmt_get_ta_filter_freq: return read(0xB2);
        case qv_std_zrw_pmt_set_ta_filter_freq: return write(0xB2, as(in, qv_pid_parameter_value, VT_I1));
        case qv_std_zrw_pmt_get_output_filter_freq: return read(0xB3);
        case qv_std_zrw_pmt_set_output_filter_freq: return write(0xB3, as(in, qv_pid_parameter_value, VT_I1));
        case qv_std_zrw_pmt_get_disc_threshold: return read(0xB4);
        case qv_std_zrw_pmt_set_disc_threshold:
            return write(0xB4, as(in, qv_pid_parameter_value, VT_I4),
                         uint16_t(as(in, qv_pid_status, VT_I4).lVal & 0xFF));
        case qv_std_zrw_pmt_set_leds: return write(0xC2, as(in, qv_pid_parameter_value, VT_I1));
        case qv_std_zrw_pmt_get_port: return read(0xC3);
        case qv_std_zrw_pmt_set_port: return write(0xC3, as(in, qv_pid_parameter_value, VT_UI1));
        case qv_std_zrw_pmt_optimize: return read(0xC6);
        case qv_std_zrw_pmt_initialize: return none(0xC7);
        case qv_std_zrw_pmt_startkinetics: return write(0xC8, as(in, qv_pid_integration_time, VT_I2));
        case qv_std_zrw_pmt_stopkinetics: return none(0xC9);
        case qv_std_zrw_pmt_trigger_kinetics: return none(0xCC);
        case qv_std_zrw_pmt_get_kinetics_datacount: return read(0xCA);
        case qv_std_zrw_pmt_get_kinetics_data: {
            const int32_t n = as(in, qv_pid_value_token, VT_I4).lVal;
            // Clamped to what int16_t holds, so 40000 becomes 32767 and a negative count 0.
            // PostCommandEx sizes its array from this member; at four bytes a point, 100 points
            // make a read of 400 bytes.
            m_nKineticPoints = int16_t(std::clamp<int32_t>(n, 0, 32767));
            return read(0xCB, uint16_t(m_nKineticPoints), u16(in, qv_pid_channel_num),
                        uint32_t(m_nKineticPoints) * 4);
        }
        case qv_std_zrw_pmt_get_socket_board_scales_offsets:
        case qv_std_zrw_pmt_get_ctrlr_board_scales_offsets:
            return read(0xD0, u16(in, qv_pid_value_token), u16(in, qv_pid_channel_num), 130);
        case qv_std_zrw_pmt_set_socket_board_scales_offsets:
        case qv_std_zrw_pmt_set_ctrlr_board_scales_offsets:
            // Passed on with the caller's own type, which therefore decides how many data bytes
            // are sent.
            return write(0xD0, Param(in, qv_pid_parameter_value), u16(in, qv_pid_channel_num));
        case qv_std_zrw_pmt_get_i2c_address: return read(0xE2, u16(in, qv_pid_parameter_value));
        case qv_std_zrw_pmt_lasterror: return read(0xEE);
        case qv_std_zrw_pmt_set_i2c_address: return write(0xE2, as(in, qv_pid_parameter_value, VT_UI1));
        default: return S_OK;
    }
}

HRESULT CQVUSBPMTCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const int32_t id = cmd;
    // The transfers of these commands belong to the steps before and after this one, so there is
    // nothing to do here; ids 10 and 229 still need the base's send step.
    if (isOurs(id) && id != 10 && id != 229) return S_OK;
    return CQVUSBBoardSelfTest::SendCommandEx(cmd, in);
}

HRESULT CQVUSBPMTCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    const int32_t id = cmd;
    if (cmd == qv_std_get_firmware_version) {
        // Answered from the identity that IsHardwarePresent stored, without asking the board, so
        // it is empty until that has read one.
        m_dFirmwareVersion = VersionOf(m_strIdentity);
        if (out) {
            out->Clear();
            out->AddParameter(Variant(m_strIdentity), qv_pid_firmware_version);
        }
        return S_OK;
    }
    if (!isOurs(id) || id == qv_std_zrw_pmt_set_leds)
        return CQVUSBBoardSelfTest::PostCommandEx(cmd, in, out);
    // Direction 0 marks a set command that PreCommandEx has already sent. Repeating the transfer
    // here would write to the board twice.
    if (m_Prepared.direction == 0 && id != qv_std_zrw_pmt_hw_device_type) return S_OK;
    std::vector<uint8_t> reply;
    HRESULT hr = S_OK;
    if (id != qv_std_zrw_pmt_hw_device_type) hr = Transfer(m_Prepared, &reply);
    auto word = [&]() -> uint32_t {
        if (hr != S_OK) return 0;  // a failed read answers 0
        if (reply.size() >= 4)
            return uint32_t(reply[0]) | (uint32_t(reply[1]) << 8) | (uint32_t(reply[2]) << 16) |
                   (uint32_t(reply[3]) << 24);
        if (reply.size() >= 2) return uint32_t(reply[0] | (reply[1] << 8));
        return reply.empty() ? 0 : reply[0];
    };
    // A short read (ExecuteRequest) answers in one, two or four bytes; the
    // records and the kinetic series are transfers of their own length.
    const bool record = id == qv_std_zrw_pmt_get_configdata ||
                        id == qv_std_zrw_pmt_get_socket_configdata ||
                        id == qv_std_zrw_pmt_get_kinetics_data ||
                        id == qv_std_zrw_pmt_get_socket_board_scales_offsets ||
                        id == qv_std_zrw_pmt_get_ctrlr_board_scales_offsets;
    // Checked before word() runs, so a reply of 0 or 3 bytes has already turned hr into E_FAIL and
    // reads as 0 rather than as a partly filled number.
    if (hr == S_OK && !record && id != qv_std_zrw_pmt_hw_device_type && reply.size() != 1 &&
        reply.size() != 2 && reply.size() != 4)
        hr = E_FAIL;
    const uint32_t v = word();
    // Without an output list the read is made and its result answered.
    if (!out) return hr;
    // A failed read still adds its parameters, with 0 for a number, and the error goes back
    // through hr; callers must look at the result before using the values.
    switch (cmd) {
        case qv_std_detector_status:
            // The bits are masked but not shifted: a reply of 0x41 answers 1 for the first
            // parameter and 64 for the second, so the second is to be tested for non-zero, not for
            // 1.
            out->AddParameter(Variant(int32_t(v & 0x01)), qv_pid_lifetime_enabled);
            out->AddParameter(Variant(int32_t(v & 0x40)), qv_pid_status);
            break;
        case qv_std_lifetime_get_hv: out->AddParameter(Variant(int32_t(v & 0x02)), qv_pid_status); break;
        case qv_std_detector_read_gain: out->AddParameter(Variant(int32_t(v)), qv_pid_gain); break;
        case qv_std_zrw_pmt_get_configdata:
        case qv_std_zrw_pmt_get_socket_configdata: {
            std::u16string text;
            // Mirrors the set side: byte 0 is skipped, and the text ends at the first zero, after
            // 17 characters or where the reply stops.
            for (size_t i = 1; i < 18 && i < reply.size() && reply[i]; ++i) text.push_back(char16_t(reply[i]));
            out->AddParameter(Variant(text), qv_pid_firmware_version);
            if (IQVSystemReqd* device = FindControlledDevice(QVSYSTEMLIBLib::qvDevClassDetector,
                                                             QVSYSTEMLIBLib::qvDevTypeSCD, -1)) {
                device->SetDeviceConfigProperty(QVSYSTEMLIBLib::qvDevConfigFirmwareVersion,
                                                Variant(m_strIdentity), Variant::missing(),
                                                Variant::missing(), Variant::missing());
                // Gives back the reference obtained from FindControlledDevice; without a matching
                // device the property is simply not set.
                device->Release();
            }
            break;
        }
        case qv_std_zrw_pmt_hw_device_type:
            out->AddParameter(Variant(int32_t(m_Prepared.request)), qv_pid_device_type);
            break;
        case qv_std_zrw_pmt_get_dcoffset: out->AddParameter(Variant(int32_t(v)), qv_pid_pmt_dcoffset); break;
        case qv_std_zrw_pmt_optimize:
            out->AddParameter(Variant(int16_t(v & 0xFF00)), qv_pid_pmt_dcoffset);
            out->AddParameter(Variant(int16_t(v & 0xF0FF)), qv_pid_gain);
            out->AddParameter(Variant(int32_t(v & 0x0FFF)), qv_pid_status);
            break;
        case qv_std_zrw_pmt_get_kinetics_data: {
            const uint32_t n = uint32_t(m_nKineticPoints);
            // Two 16-bit elements for each point, matching the four bytes a point that were
            // requested.
            kestrola::com::SAFEARRAY* array = kestrola::com::SafeArrayCreateVector(VT_UI2, 0, 2 * n);
            if (!array) return E_OUTOFMEMORY;
            void* data = nullptr;
            if (n > 0 && SUCCEEDED(kestrola::com::SafeArrayAccessData(array, &data))) {
                // Cleared first because the reply may be shorter than asked: for 3 points and 8
                // bytes received, the first four elements hold data and the last two stay 0. The
                // copy is also capped at the array's own size.
                std::memset(data, 0, 4 * n);
                if (!reply.empty()) std::memcpy(data, reply.data(), std::min<size_t>(reply.size(), 4 * n));
                kestrola::com::SafeArrayUnaccessData(array);
            }
            Variant value = Variant::adoptArray(array, VT_UI2);
            out->AddParameter(value, qv_pid_parameter_value);
            break;
        }
        case qv_std_zrw_pmt_get_socket_board_scales_offsets:
        case qv_std_zrw_pmt_get_ctrlr_board_scales_offsets: {
            // The record begins with a digit for the text's length and a version character. A
            // reply of "51HELLO" gives size 5, version 1 and the text HELLO; an empty reply gives
            // "0" for both and no text.
            const char16_t size = reply.size() > 0 ? char16_t(reply[0]) : u'0';
            const char16_t version = reply.size() > 1 ? char16_t(reply[1]) : u'0';
            out->AddParameter(Variant(std::u16string(1, size)), qv_pid_data_size);
            out->AddParameter(Variant(std::u16string(1, version)), qv_pid_version);
            // A length that is no digit gives no text; never past the reply.
            const size_t n = size >= u'0' && size <= u'9' ? size_t(size - u'0') : 0;
            std::u16string text;
            for (size_t i = 0; i < n && 2 + i < reply.size(); ++i) text.push_back(char16_t(reply[2 + i]));
            out->AddParameter(Variant(text), qv_pid_parameter_value);
            break;
        }
        default: out->AddParameter(Variant(int32_t(v)), qv_pid_parameter_value); break;
    }
    return hr;
}
