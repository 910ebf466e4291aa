// The mother board's command set.

#include "hardware/QVHardware/fluorescence/zrw_mboard.h"

#include <cmath>
#include <cstring>

#include "hardware/QVHardware/outside/outside_support.h"
#include "hardware/support/com_error.h"

using kestrola::com::Variant;
using qvoutside::Param;

namespace {

// Turns each of the board's commands into one USB request, carried through three calls that have
// to come in the order PreCommandEx, SendCommandEx, PostCommandEx. PreCommandEx checks the inputs
// and fills m_Pending; writes and the two start commands go out at once, while other reads wait
// for PostCommandEx, which sends them and decodes the reply. Both ends share m_Pending and
// m_nPreResult, so a command has to be finished before the next one begins. Commands outside the
// board's own set go to the base class.
CQVBoardProfile motherProfile() {
    CQVBoardProfile p;
    p.mainId = CQVZRWMBoard::kProductId;
    p.hexFile = "motherbd.hex";
    p.iicFile = "motherbd.iic";
    p.deviceName = "USB:,QVUSB_PROD_ID_ZRW_MB,";
    p.boardTitle = "ZRW Mother Board";
    p.ramTestEepromBytes = {0x2000};
    p.ramCheckUnderMemoryTestImage = true;
    p.bootLoaderEepromRestores = false;
    p.eepromSelects = {0x51, 0x55};
    p.selectEepromByRequest = true;
    p.programLineBlanks = false;
    // The main program loaded on an unprogrammed board serves the rest of the batch.
    p.unprogrammedLoadServesBatch = true;
    return p;
}

// What an input's type holds. The 16-bit inputs are taken as either signed
// or unsigned words, so -1 and 65535 both give the bits 0xFFFF.
struct Range {
    double low, high;
};
// 65535 and -32768 are accepted, 65536 and -32769 refused. The caller masks the result to 16 bits.
constexpr Range kWord{-32768.0, 65535.0};
constexpr Range kUnsigned32{0.0, 4294967295.0};
constexpr Range kUnsigned8{0.0, 255.0};
constexpr Range kSigned8{-128.0, 127.0};

// The input as an integer of its type; an absent one reads as 0. A present
// one that is no number, or one the type cannot hold, is no value to send
// (`bad` is set): cut to the type's bits it would set something else.
int64_t number(IQVParameterList* in, qvParamId id, Range range, bool* bad) {
    Variant value = Param(in, id);
    if (value.isEmpty()) return 0;
    const bool converted = SUCCEEDED(value.changeType(VT_R8));
    // The fraction is dropped before the range test, so 255.9 passes as 255 for an unsigned byte.
    const double whole = converted ? std::trunc(value.dblVal) : 0.0;
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!converted || !(whole >= range.low && whole <= range.high)) {
        *bad = true;
        return 0;
    }
    return static_cast<int64_t>(whole);
}

// A text input as one byte per character (none when absent). A value that
// is no text, a character past a byte (it would go as another one) or more
// characters than a length field counts is no text to send: `bad` is set.
std::vector<uint8_t> textBytes(IQVParameterList* in, qvParamId id, bool* bad) {
    std::u16string text;
    if (FAILED(Param(in, id).toText(&text)) || text.size() > 0xFFFF) *bad = true;
    std::vector<uint8_t> bytes;
    // The loop runs on after a bad character; the caller discards the bytes once `bad` is set.
    for (char16_t c : text) {
        if (c > 0xFF) *bad = true;
        bytes.push_back(uint8_t(c));
    }
    return bytes;
}

std::vector<uint8_t> little(uint64_t v, size_t n) {
    std::vector<uint8_t> bytes(n);
    // Least significant byte first: 0x12345678 in four bytes is 78 56 34 12. n must not exceed 8,
    // since a shift by 64 or more is undefined; the callers use 1, 2 and 4.
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(v >> (8 * i));
    return bytes;
}

}  // namespace

CQVZRWMBoard::CQVZRWMBoard(const qvstream& stream) : CQVUSBBoardSelfTest(stream, motherProfile()) {
    m_strControllerName = u"ZRW Mother Board";
    // PostCommandEx looks up a device of this same type when it stores the firmware version.
    AddSupportedDeviceType(QVSYSTEMLIBLib::qvDevTypeSynthesizer);
}

// The worker has to stop here, not in the base destructor: by then this class's members are gone
// and virtual calls such as RunTest no longer reach its overrides.
CQVZRWMBoard::~CQVZRWMBoard() { StopDiagnosticWorker(); }

HRESULT CQVZRWMBoard::Execute(Pending& r, std::vector<uint8_t>* reply) {
    // The board's refusal is the command's failure.
    if (r.direction == 0)
        return BoardRequest(0, r.request, r.index, r.value, r.data.data(), uint32_t(r.data.size()));
    std::vector<uint8_t> buffer(r.readLength, 0);
    uint32_t got = 0;
    const HRESULT hr =
        BoardRequest(1, r.request, r.index, r.value, buffer.data(), uint32_t(buffer.size()), &got);
    // The count is limited to what was asked for, so the resize can shorten the buffer but not pad
    // it with zeros that PostCommandEx would take for received bytes.
    if (got > buffer.size()) got = uint32_t(buffer.size());
    buffer.resize(got);
    // A null reply means that the caller wants just the status. Otherwise the bytes are handed
    // over even when the request failed.
    if (reply) *reply = std::move(buffer);
    return hr;
}

HRESULT CQVZRWMBoard::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    bool bad = false;
    // The channel is read for every command, so a malformed one also fails those of the board's
    // commands that do not use it.
    const uint16_t ch = uint16_t(number(in, qv_pid_channel_num, kWord, &bad));
    Pending r;
    r.active = true;
    auto read = [&](uint8_t request, uint16_t index, uint16_t value = 0, uint32_t length = 4) {
        r.direction = 1;
        r.request = request;
        r.index = index;
        r.value = value;
        r.readLength = length;
    };
    // With inValue the number travels twice, in the request's value field and as data bytes:
    // setting the high voltage to 1 sends value 1 and the bytes 01 00. Without it the value field
    // is 0.
    auto write = [&](uint8_t request, uint16_t index, uint64_t v, size_t bytes, bool inValue) {
        r.direction = 0;
        r.request = request;
        r.index = index;
        r.value = inValue ? uint16_t(bytes == 1 ? (v & 0xFF) : v) : 0;
        r.data = little(v, bytes);
    };
    // A negative input becomes a huge unsigned number here, which is why the cases mask it to
    // their width: -1 & 0xFFFF is 0xFFFF.
    const auto v = [&](qvParamId id, Range range = kWord) { return uint64_t(number(in, id, range, &bad)); };
    switch (cmd) {
        case qv_std_lifetime_set_hv: write(0xBD, 0, v(qv_pid_status) & 0xFFFF, 2, true); break;
        case qv_std_lifetime_get_hv: read(0xBD, 0); break;
        case qv_std_zrw_mb_get_config_data: read(0xB0, 0, 0, 18); break;
        case qv_std_zrw_mb_set_config_data: write(0xB1, 0, v(qv_pid_parameter_value) & 0xFFFF, 2, false); break;
        case qv_std_zrw_mb_get_frequency: read(0xB5, ch); break;
        case qv_std_zrw_mb_set_frequency: write(0xB5, ch, v(qv_pid_parameter_value, kUnsigned32) & 0xFFFFFFFF, 4, false); break;
        case qv_std_zrw_mb_get_phase_offset: read(0xB6, ch); break;
        case qv_std_zrw_mb_set_phase_offset: write(0xB6, ch, v(qv_pid_parameter_value) & 0xFFFF, 2, false); break;
        case qv_std_zrw_mb_get_scale_factor: read(0xB7, ch); break;
        case qv_std_zrw_mb_set_scale_factor: write(0xB7, ch, v(qv_pid_parameter_value) & 0xFFFF, 2, false); break;
        case qv_std_zrw_mb_get_clock_multiplier: read(0xB8, ch); break;
        case qv_std_zrw_mb_set_clock_multiplier: write(0xB8, ch, v(qv_pid_parameter_value, kUnsigned8) & 0xFF, 1, false); break;
        case qv_std_zrw_mb_get_filter_state: read(0xB9, ch); break;
        case qv_std_zrw_mb_set_filter_state: write(0xB9, ch, v(qv_pid_parameter_value, kUnsigned8) & 0xFF, 1, false); break;
        case qv_std_zrw_mb_get_register: read(0xBA, ch); break;
        case qv_std_zrw_mb_set_register: write(0xBA, ch, v(qv_pid_parameter_value) & 0xFFFF, 2, false); break;
        case qv_std_zrw_mb_get_status:
        // Both commands send the same read; PostCommandEx separates them with its two masks.
        case qv_std_zrw_mb_get_acqMode: read(0xB2, 0); break;
        case qv_std_zrw_mb_set_acqMode: write(0xB3, 0, v(qv_pid_lifetime_enabled, kSigned8) & 0xFF, 1, true); break;
        case qv_std_zrw_mb_read_avsynths: read(0xB4, 0); break;
        case qv_std_zrw_mb_initiate: read(0xC0, 0); break;
        case qv_std_zrw_mb_initialize: read(0xCF, 0); break;
        case qv_std_zrw_mb_mled_check: read(0xD0, 0); break;
        case qv_std_zrw_mb_mled_initialize: read(0xD0, 1); break;
        case qv_std_zrw_mb_mled_get_config: read(0xD0, 2); break;
        case qv_std_zrw_mb_mled_set_config: {
            // The text as its bytes, the value field its length.
            r.direction = 0;
            r.request = 0xD0;
            r.index = 2;
            r.data = textBytes(in, qv_pid_parameter_value, &bad);
            // The length fits the 16-bit field because textBytes marks anything longer than 65535
            // characters as bad.
            r.value = uint16_t(r.data.size());
            break;
        }
        case qv_std_zrw_mb_mled_get_bias_power_state: read(0xD0, 3); break;
        case qv_std_zrw_mb_mled_set_bias_power_state: write(0xD0, 3, v(qv_pid_parameter_value) & 0xFFFF, 2, true); break;
        case qv_std_zrw_mb_mled_get_bias_value: read(0xD0, 4); break;
        case qv_std_zrw_mb_mled_set_bias_value: write(0xD0, 4, v(qv_pid_parameter_value) & 0xFFFF, 2, true); break;
        case qv_std_zrw_mb_mled_get_rf_power_state: read(0xD0, 5); break;
        case qv_std_zrw_mb_mled_set_rf_power_state: write(0xD0, 5, v(qv_pid_status) & 0xFFFF, 2, true); break;
        case qv_std_zrw_mb_mled_get_adc: read(0xD0, 6, 8, 16); break;
        case qv_std_zrw_mb_get_i2c_data: read(0xED, 0, uint16_t(v(qv_pid_value_token) & 0xFFFF)); break;
        case qv_std_zrw_mb_set_i2c_data: {
            // The text's bytes, as the board's I2C write sends them.
            r.direction = 0;
            r.request = 0xED;
            r.index = 0;
            r.value = uint16_t(v(qv_pid_value_token) & 0xFFFF);  // the address as given (within the value field): the board judges it
            r.data = textBytes(in, qv_pid_parameter_value, &bad);
            break;
        }
        case qv_std_zrw_mb_set_enable_hw_trigger: write(0xC0, 1, v(qv_pid_parameter_value) & 0xFFFF, 2, true); break;
        case qv_std_zrw_mb_get_enable_hw_trigger: read(0xC0, 1); break;
        case qv_std_zrw_mb_set_start_exp_method: write(0xC0, 2, v(qv_pid_parameter_value) & 0xFFFF, 2, true); break;
        case qv_std_zrw_mb_set_sw_trigger_acq: write(0xC0, 3, v(qv_pid_parameter_value) & 0xFFFF, 2, true); break;
        default:
            // Clears whatever an earlier command prepared, so that no read of this board stays
            // pending while the base class handles the command.
            m_Pending = {};
            return CQVUSBBoardSelfTest::PreCommandEx(cmd, in);
    }
    if (bad) {
        // A channel or value that is no number is refused, not sent as 0.
        m_Pending = {};
        // Kept so that PostCommandEx, if it is still called, returns this error and sends nothing.
        m_nPreResult = E_INVALIDARG;
        return E_INVALIDARG;
    }
    m_Pending = r;
    m_nPreResult = S_OK;
    // The two start commands are reads by direction, but they have to act now; their reply bytes
    // are dropped. Clearing `active` keeps PostCommandEx from sending the request a second time.
    if (r.direction == 0 || cmd == qv_std_zrw_mb_initiate || cmd == qv_std_zrw_mb_initialize) {
        m_nPreResult = Execute(m_Pending, nullptr);
        m_Pending.active = false;
        return m_nPreResult;
    }
    return S_OK;
}

HRESULT CQVZRWMBoard::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    const int32_t id = cmd;
    // These ids have to cover the same commands as the switch in PreCommandEx and the test in
    // PostCommandEx. A command added to the switch alone would be prepared here and then passed to
    // the base class.
    if (id == 188 || id == 189 || (id >= 271 && id <= 290) || (id >= 376 && id <= 388) ||
        (id >= 391 && id <= 394))
        return S_OK;
    return CQVUSBBoardSelfTest::SendCommandEx(cmd, in);
}

HRESULT CQVZRWMBoard::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    const int32_t id = cmd;
    const bool ours = id == 188 || id == 189 || (id >= 271 && id <= 290) ||
                      (id >= 376 && id <= 388) || (id >= 391 && id <= 394);
    if (!ours) return CQVUSBBoardSelfTest::PostCommandEx(cmd, in, out);
    // Nothing is pending when the command was already sent or was refused, so the result stored by
    // PreCommandEx is the answer.
    if (!m_Pending.active) return m_nPreResult;
    std::vector<uint8_t> reply;
    const HRESULT hr = Execute(m_Pending, &reply);
    // Cleared before the status is looked at, so a failed read is not repeated by another call.
    m_Pending.active = false;
    if (hr != S_OK) return hr;
    // What a reply must hold: a word read a byte, a 16-bit or a 32-bit word;
    // the configuration block its 18 bytes; the converter read its six
    // words. Anything else is no value, never a reading of 0.
    const size_t got = reply.size();
    // The minimum sizes also guard the indexing below, which goes up to reply[17] for the
    // configuration block and reply[11] for the converter.
    const bool whole = cmd == qv_std_zrw_mb_get_config_data ? got >= 18
                       : cmd == qv_std_zrw_mb_mled_get_adc  ? got >= 12
                                                            : (got == 1 || got == 2 || got == 4);
    if (!whole) return E_FAIL;
    auto value = [&]() -> int32_t {
        // Low byte first: 10 27 gives 10000. One and two bytes are never negative, but a four-byte
        // word with its top bit set comes out negative, for instance a frequency above 2147483647.
        if (got == 4)
            return int32_t(uint32_t(reply[0]) | (uint32_t(reply[1]) << 8) | (uint32_t(reply[2]) << 16) |
                           (uint32_t(reply[3]) << 24));
        if (got == 2) return int32_t(reply[0] | (reply[1] << 8));
        return reply[0];
    };
    switch (cmd) {
        case qv_std_lifetime_get_hv:
        case qv_std_zrw_mb_mled_check:
        case qv_std_zrw_mb_mled_initialize:
        case qv_std_zrw_mb_mled_get_rf_power_state:
            out->AddParameter(Variant(value()), qv_pid_status);
            break;
        case qv_std_zrw_mb_get_status:
            // A reply byte of 0x41 gives status 64 here and acquisition mode 1 in the next case,
            // with the masks 64 and 1.
            out->AddParameter(Variant(int32_t(reply[0] & m_nStatusMask)), qv_pid_status);
            break;
        case qv_std_zrw_mb_get_acqMode:
            out->AddParameter(Variant(int32_t(reply[0] & m_nAcqModeMask)),
                              qv_pid_lifetime_enabled);
            break;
        case qv_std_zrw_mb_get_config_data: {
            std::u16string text;
            // Byte 0 is left out, so the text has 17 characters. The serial number in bytes 5 to 9
            // of the block stands at positions 4 to 8 of this text.
            for (size_t i = 1; i < 18; ++i) text.push_back(char16_t(reply[i]));
            out->AddParameter(Variant(text), qv_pid_parameter_value);
            const Variant version(GetFirmwareVersionText());
            // Reading the configuration also stores the firmware version on the synthesizer
            // device. It may be absent, which is no error; a device that was found has to be
            // released.
            if (IQVSystemReqd* device = FindControlledDevice(QVSYSTEMLIBLib::qvDevClassDetector,
                                                             QVSYSTEMLIBLib::qvDevTypeSynthesizer, -1)) {
                device->SetDeviceConfigProperty(QVSYSTEMLIBLib::qvDevConfigFirmwareVersion, version,
                                                Variant::missing(), Variant::missing(), Variant::missing());
                device->Release();
            }
            break;
        }
        case qv_std_zrw_mb_mled_get_adc: {
            const qvParamId ids[6] = {qv_pid_mb_diode_current, qv_pid_mb_diode_voltage, qv_pid_mb_supply33,
                                      qv_pid_mb_rf_power,      qv_pid_mb_supply12,      qv_pid_mb_temperature_sensor};
            // Word i lies in bytes 2i and 2i + 1, low byte first, so the order of ids has to
            // follow the reply: bytes 6 and 7 are the RF power.
            for (int i = 0; i < 6; ++i)
                out->AddParameter(Variant(int32_t(reply[2 * i] | (reply[2 * i + 1] << 8))), ids[i]);
            break;
        }
        case qv_std_zrw_mb_initiate:
        case qv_std_zrw_mb_initialize:
            break;
        default:
            out->AddParameter(Variant(value()), qv_pid_parameter_value);
            break;
    }
    return S_OK;
}
