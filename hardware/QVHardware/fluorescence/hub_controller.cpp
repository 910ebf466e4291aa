/*
 * Turns standard instrument commands into short byte frames for a hub on the controller's stream
 * and decodes the bytes it answers with. A command passes three steps: PreCommandEx refuses
 * arguments out of range, SendCommandEx writes the frame, and PostCommandEx reads the reply or
 * answers from remembered state. In the last two steps the detection-module and motion handlers
 * are offered the command first. IsHardwarePresent fills the module flags, sensor flag and
 * firmware version that later answers rely on. Input is flushed before each frame, so a reply has
 * to be read before the next frame goes out.
 */
#include "hardware/QVHardware/fluorescence/hub_controller.h"

#include "hardware/QVHardware/fluorescence/byte_frame.h"
#include "hardware/QVHardware/std_commands.h"
#include "hardware/support/com_error_status.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvoutside;

namespace {
constexpr const char* kPre = "CQVHubCtrlr::PreCommandEx";
constexpr const char* kPost = "CQVHubCtrlr::PostCommandEx";
// Probed with the external port switched on; the result decides whether qv_std_temp_get talks to
// the hub at all.
constexpr uint8_t kTemperatureSensor = 0x9E;
// The write address of the register; tryReadRegister adds 1, so reads go to 0x4B.
constexpr uint8_t kBiasedAmplifier = 0x4A;

// Keeps the low eight bits and drops the rest without an error: 300 goes out as 44 and -1 as 255.
// A value that must not wrap has to be refused before it gets here.
uint8_t low(int32_t value) {
    return static_cast<uint8_t>(value & 0xFF);
}

// The table a command's device number indexes (0: none).
int32_t tableSizeOf(qvStdCmdSet cmd, qvParamId* id) {
    // The caller gets both the table size and the parameter that holds the index. For the commands
    // that return 0, *id is left alone and PreCommandEx skips the range check, so a new command
    // that indexes a table by device needs a case here.
    switch (cmd) {
        case qv_std_acc_shutter_open:
        case qv_std_acc_shutter_close:
        case qv_std_mono_shutter_auto:
        case qv_std_acc_get_shutter_position:
        case qv_std_mono_enable:
        case qv_std_mono_move_abs_position:
        case qv_std_mono_calibrate:
        case qv_std_mono_read_position:
        case qv_std_mopol_calibrate:
            *id = qv_pid_device_number;
            return CQVHubCtrlr::kMonoCount;
        case qv_std_move_polarizer:
        case qv_std_read_polarizer:
            *id = qv_pid_index_device_number;
            return CQVHubCtrlr::kMonoCount;
        case qv_std_move_focus:
        case qv_std_calibrate_focus:
        case qv_std_read_focus:
            *id = qv_pid_index_device_number;
            return CQVHubCtrlr::kFocusCount;
        default:
            return 0;
    }
}
}  // namespace

CQVHubCtrlr::CQVHubCtrlr(const qvstream& stream) : CQVControllerBase(stream) {
    m_strControllerName = u"Hub";
}

CQVHubCtrlr::~CQVHubCtrlr() = default;

// The hub's channel number follows from the monochromator's exact, case-sensitive name. 99 stands
// for a name without a channel, and monoIndexOf uses the same 99 for a device that is not
// attached.
int32_t CQVHubCtrlr::MonoIndexFromName(std::u16string_view name) {
    if (name == u"Excitation 1") return 1;
    if (name == u"Emission 1") return 2;
    if (name == u"Emission 2") return 3;
    return 99;
}

// The code has two digits. The high one picks the base rate (0 for 1 MHz, 2 for 100 kHz, 1 for 10
// kHz), the low one the divider (0 for one, 2 for two, 1 for four): 25000 is 100 kHz divided by
// four, hence 0x21. Rates between the steps are not rounded; they give no code, and PreCommandEx
// refuses them.
std::optional<uint8_t> CQVHubCtrlr::RateCode(int32_t hertz) {
    switch (hertz) {
        case 1000000:
            return 0x00;
        case 500000:
            return 0x02;
        case 250000:
            return 0x01;
        case 100000:
            return 0x20;
        case 50000:
            return 0x22;
        case 25000:
            return 0x21;
        case 10000:
            return 0x10;
        default:
            return std::nullopt;
    }
}

// Reads the four flags only and sends nothing, so the answer is as current as the code that last
// set them.
bool CQVHubCtrlr::AnyMoving() const {
    return m_bMonoMoving || m_bPolarizerMoving || m_bSampleChangerMoving || m_bFocusMoving;
}

// --- the wire ---------------------------------------------------------------------

void CQVHubCtrlr::sendFrame(uint8_t command, const std::vector<uint8_t>& arguments) {
    const std::vector<uint8_t> bytes = QVZeroClosedFrame(command, arguments);
    // Drops bytes left over from an earlier command; a late or unread reply would otherwise be
    // taken for the answer to this frame. It also means that two requests cannot be sent ahead and
    // their replies collected afterwards.
    m_Stream.FlushInput();
    m_Stream.WriteBinary(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Same flush as sendFrame, but the bytes go out exactly as given, without the framing of
// QVZeroClosedFrame.
void CQVHubCtrlr::sendRaw(const std::vector<uint8_t>& bytes) {
    m_Stream.FlushInput();
    m_Stream.WriteBinary(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Turns a failed read into an empty result, which keeps "no answer" apart from a received 0. Each
// caller picks its own fallback; errors while writing a frame are not caught here and still travel
// up as _com_error.
std::optional<uint8_t> CQVHubCtrlr::readByte() {
    try {
        char c = 0;  // a zero byte reads as no text and stays 0
        m_Stream >> c;
        return static_cast<uint8_t>(c);
    } catch (const _com_error&) {
        return std::nullopt;
    }
}

void CQVHubCtrlr::setTimeout(int32_t ms) {
    m_Stream.SetTimeout(Variant(ms));
}

void CQVHubCtrlr::showText(const std::string& text) {
    // Empty text has a command of its own, without a length byte.
    if (text.empty()) {
        sendFrame('!', {});
        return;
    }
    // At most 40 characters are sent, and the length byte is taken from the shortened text so that
    // the two agree: a text of 45 characters goes out as 40 followed by its first 40 characters.
    const std::string shown = text.substr(0, 40);
    std::vector<uint8_t> arguments(1, static_cast<uint8_t>(shown.size()));
    for (char c : shown) arguments.push_back(static_cast<uint8_t>(c));
    sendFrame('"', arguments);
}

// --- the external port ----------------------------------------------------------------

bool CQVHubCtrlr::SwitchExternalPort(bool on) {
    try {
        setTimeout(kPortTimeoutMs);
        sendFrame('2', {static_cast<uint8_t>(on ? 1 : 0)});
        setTimeout(kPortTimeoutMs);
        const auto reply = readByte();
        // The hub confirms the switch by echoing the command character. Another byte, silence or a
        // stream error all come back as false.
        return reply && *reply == '2';
    } catch (const _com_error&) {
        return false;
    }
}

bool CQVHubCtrlr::ProbeAddress(uint8_t address) {
    sendFrame(';', {address});
    const auto reply = readByte();
    // Only the value 1 means that something answered at the address; silence counts as absent.
    return reply && *reply == 0x01;
}

uint8_t CQVHubCtrlr::ReadRegister(uint8_t address) {
    // For callers that can live with 0 for a silent register. A read that is followed by a write
    // back must use tryReadRegister, as updateRegister does.
    return tryReadRegister(address).value_or(0);
}

std::optional<uint8_t> CQVHubCtrlr::tryReadRegister(uint8_t address) {
    // The same command character serves both directions: a single argument, the address plus 1,
    // asks for a read, while WriteRegister sends the plain address and a value. Register 0x72 is
    // therefore read as 0x73.
    sendFrame('*', {static_cast<uint8_t>(address + 1)});
    return readByte();
}

bool CQVHubCtrlr::WriteRegister(uint8_t address, uint8_t value) {
    sendFrame('*', {address, value});
    // Any byte counts as the acknowledgement; its value is not looked at.
    return readByte().has_value();
}

bool CQVHubCtrlr::ProbeExternal(uint8_t address) {
    // The port is on only for the length of the probe and is switched off again before the result
    // is returned.
    SwitchExternalPort(true);
    const bool found = ProbeAddress(address);
    SwitchExternalPort(false);
    return found;
}

uint8_t CQVHubCtrlr::ReadExternalConfig() {
    sendFrame('K', {});
    // 99 marks a missing reply. It lies outside the values 0 to 3 that CheckExternalPort singles
    // out, so silence neither validates the port nor raises the prompt.
    return readByte().value_or(99);
}

bool CQVHubCtrlr::CheckExternalPort(uint8_t address) {
    // Once the port has passed, later stirrer commands skip the probe and its extra frames. A port
    // that has not passed is probed again on the next command.
    if (m_bPortValidated) return true;
    if (ProbeExternal(address)) {
        const uint8_t bits = ReadExternalConfig();
        // Only configuration 0 is accepted. Values 1 to 3 are also traced and shown to the
        // operator; anything else, such as 99, is refused without a message.
        m_bPortConfigOk = bits == 0;
        if (bits >= 1 && bits <= 3) {
            m_Trace.Trace(m_Logger, 1,
                          "The configuration bits on external port (sample turret) indicate an "
                          "unimplemented application!");
            QVErrorPrompt().Ask(
                {u"The configuration bits on external port (sample turret) "
                 u"indicate an unimplemented application!",
                 u"", MB_OK});
        }
        if (m_bPortConfigOk) m_bPortValidated = true;
    }
    return m_bPortConfigOk;
}

// A register that did not answer is not rewritten from a made-up 0: its other
// bits would be lost and the command answered done.
void CQVHubCtrlr::updateRegister(uint8_t address, uint8_t set, uint8_t clear) {
    const auto value = tryReadRegister(address);
    if (!value) throw _com_error(kNoReply);
    // The clear mask is applied last and wins where both masks name a bit. Bits in neither mask
    // keep the value just read: 0x05 with set 0x02 becomes 0x07, and clearing 0x02 brings back
    // 0x05.
    if (!WriteRegister(address, static_cast<uint8_t>((*value | set) & ~clear)))
        throw _com_error(kNoReply);
}

// --- detection ----------------------------------------------------------------------

void CQVHubCtrlr::decodeIdentity(uint8_t first, uint8_t second) {
    // Everything is assumed present first, so a repeated detection starts afresh and does not keep
    // absences from the previous one.
    m_abModules.fill(true);
    m_bLightSourceGroup = m_bSpareGroup = m_bTimingGroup = m_bMonoGroup = true;
    // A set bit marks a module as absent.
    if (first & 0x01) m_abModules[0] = false, m_bSpareGroup = false;
    // Modules 1 and 2 share the light source group, and losing either one switches the group off.
    // With a first byte of 0x02, module 2 stays marked present but the light source type is not
    // offered. Modules 3 and 4 share the timing group in the same way.
    if (first & 0x02) m_abModules[1] = false, m_bLightSourceGroup = false;
    if (first & 0x04) m_abModules[2] = false, m_bLightSourceGroup = false;
    if (first & 0x08) m_abModules[3] = false, m_bTimingGroup = false;
    if (first & 0x10) m_abModules[4] = false, m_bTimingGroup = false;
    // The second byte is not taken bit by bit: any non-zero value removes module 5 and with it the
    // monochromator group.
    if (second != 0) m_abModules[5] = false, m_bMonoGroup = false;
}

double CQVHubCtrlr::readFirmwareVersion() {
    sendFrame('3', {});
    const auto major = readByte();
    // The second byte is asked for only after the first arrived, which spares a silent hub a
    // second time-out.
    const auto minor = major ? readByte() : std::nullopt;
    if (!major || !minor) return 0.0;
    const std::string text =
        std::to_string(int(*major) - '0') + "." + std::to_string(int(*minor) - '0');
    // Both bytes are digit characters: '2' and '5' give the text "2.5" and the number 2.5. A
    // missing byte gives 0.0 instead.
    return std::strtod(text.c_str(), nullptr);
}

bool CQVHubCtrlr::IsHardwarePresent() {
    try {
        sendFrame('+', {});
        const auto first = readByte();
        const auto second = first ? readByte() : std::nullopt;
        // Both identity bytes are needed before anything is shown or registered; with one missing
        // the hub counts as not present.
        if (!first || !second) return false;
        showText("");
        Pause(200);
        showText("PC communication initialised");
        decodeIdentity(*first, *second);
        // The timing, light source, monochromator and polarizer types depend on the decoded
        // groups. The stirrer, focus mount and sample changer types are added for every hub that
        // answers.
        if (m_bTimingGroup) AddSupportedDeviceType(qvDevTypeTCSPC);
        if (m_bLightSourceGroup) AddSupportedDeviceType(qvDevTypeLightSource);
        if (m_bMonoGroup) {
            AddSupportedDeviceType(qvDevTypeMono);
            AddSupportedDeviceType(qvDevTypePolarizer);
        }
        AddSupportedDeviceType(qvDevTypeStirrer);
        SwitchExternalPort(true);
        const bool sensor = ProbeAddress(kTemperatureSensor);
        SwitchExternalPort(false);
        if (sensor) {
            sendFrame('=', {});
            // The reply is read to complete the exchange and its value is not used.
            readByte();
        }
        m_bTemperatureSensor = sensor;
        AddSupportedDeviceType(qvDevTypeFocusMount);
        m_dFirmwareVersion = readFirmwareVersion();
        AddSupportedDeviceType(qvDevTypeSC);
        return true;
    } catch (const _com_error&) {
        return false;
    }
}

double CQVHubCtrlr::readTemperature() {
    setTimeout(kTemperatureTimeoutMs);
    sendFrame('>', {});
    const auto whole = readByte();
    const auto fraction = whole ? readByte() : std::nullopt;
    // The port's usual time-out is put back before the bytes are judged, so the early return for a
    // missing byte leaves it restored too.
    setTimeout(kPortTimeoutMs);
    if (!whole || !fraction) return 25.0;
    // The first byte is signed whole degrees, and the top two bits of the second add a half and a
    // quarter. 0x19 with 0xC0 is 25.75; 0xFF with 0x40 is -1 + 0.25 = -0.75, because the fraction
    // is added for negative readings as well.
    double value = static_cast<int8_t>(*whole);
    if (*fraction & 0x80) value += 0.5;
    if (*fraction & 0x40) value += 0.25;
    return value;
}

// --- devices ------------------------------------------------------------------------

ComPtr<IQVSystemReqd> CQVHubCtrlr::accessory(qvDeviceType type, int32_t device) {
    return ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(
        type == qvDevTypeMono ? qvDevClassMono : qvDevClassAccessory, type, device));
}

int32_t CQVHubCtrlr::configLong(IQVSystemReqd* device, qvDeviceConfigProperty property) {
    Variant value;
    int32_t number = 0;
    // A missing device or a failed property read leaves the result at 0, so callers can pass a
    // null pointer.
    if (device && SUCCEEDED(device->GetDeviceConfigProperty(property, value.put())))
        value.toInt32(&number);
    return number;
}

bool CQVHubCtrlr::tracedAbsent(const ComPtr<IQVSystemReqd>& found, const char* kind,
                               int32_t device) {
    // True means that the caller should stop. SendCommandEx then answers S_OK, so an absent
    // monochromator leaves a trace line but does not fail the command.
    if (found) return false;
    m_Trace.Trace(m_Logger, 1, "[CQVHubCtrlr::SendCommandEx] No %s attached as device %d", kind,
                  device);
    return true;
}

int32_t CQVHubCtrlr::monoIndexOf(int32_t device) {
    ComPtr<IQVSystemReqd> mono = accessory(qvDevTypeMono, device);
    if (!mono) return 99;
    kestrola::com::BSTR name = nullptr;
    if (FAILED(mono->get_Name(&name))) return 99;
    const int32_t index = MonoIndexFromName(kestrola::com::bstrView(name));
    // The name belongs to this method after get_Name, so it is freed here once the index has been
    // worked out.
    kestrola::com::SysFreeString(name);
    return index;
}

// --- command steps --------------------------------------------------------------------

HRESULT CQVHubCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    try {
        qvParamId id = qv_pid_device_number;
        if (const int32_t size = tableSizeOf(cmd, &id)) {
            const int32_t device = ParamLong(in, id);
            // Must come before the later steps, which use the device number directly as an index
            // into m_anShutterMode.
            if (device < 0 || device >= size) {
                m_Trace.Trace(m_Logger, 1, "[%s] No device number %d for %s", kPre, device,
                              GetStdCommandName(cmd));
                return PostFailure(m_ErrHandler, E_INVALIDARG, "No such device number", kPre,
                                   m_strControllerName);
            }
        }
        if (cmd == qv_std_stirrer_start || cmd == qv_std_stirrer_stop) {
            // -1 names every stirrer; any other number is sent as an integer.
            const double number = ParamDouble(in, qv_pid_stirrer_number);
            // The limits are those of a double that can be cut to a 32-bit integer: 2147483647.5
            // still passes, 2147483648 does not. The comparison is written negated so that NaN,
            // which fails both tests, is refused as well.
            if (number != -1.0 && !(number > -2147483649.0 && number < 2147483648.0)) {
                m_Trace.Trace(m_Logger, 1, "[%s] No stirrer number %g for %s", kPre, number,
                              GetStdCommandName(cmd));
                return PostFailure(m_ErrHandler, E_INVALIDARG, "No such stirrer number", kPre,
                                   m_strControllerName);
            }
        }
        if (cmd == qv_std_lamp_set_frequency && !RateCode(ParamLong(in, qv_pid_parameter_value))) {
            m_Trace.Trace(m_Logger, 1, "CQVHubCtrl::SendCommandEx:The tivolux rate is not valid");
            QVErrorPrompt().Ask(
                {u"CQVHubCtrl::SendCommandEx:The tivolux rate is not valid", u"", MB_OK});
            return PostFailure(m_ErrHandler, E_INVALIDARG, "The tivolux rate is not valid", kPre,
                               m_strControllerName);
        }
        return CQVControllerBase::PreCommandEx(cmd, in);
    } catch (const _com_error& error) {
        // An invalid-argument error goes on to the caller as an exception; any other error is
        // posted here and returned as a status.
        if (error.Error() == E_INVALIDARG) throw;
        return PostComError(m_ErrHandler, error, kPre, m_strControllerName);
    }
}

HRESULT CQVHubCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    return ComErrorStatus([&]() -> HRESULT {
        // A true result means that the handler has dealt with the command, and the switch below is
        // not reached.
        if (sendDetectionModule(cmd, in) || sendMotion(cmd, in)) return S_OK;
        const int32_t value = ParamLong(in, qv_pid_parameter_value);
        switch (cmd) {
            case qv_std_get_firmware_version:
            case qv_std_acc_get_shutter_position:
            case qv_std_temp_get:
                // Nothing to send yet: the version and shutter mode are remembered values, and the
                // temperature exchange takes place entirely in PostCommandEx.
                return S_OK;
            case qv_std_turn_on_lamp:
                sendFrame('-', {static_cast<uint8_t>(ParamBool(in, qv_pid_parameter_value))});
                return S_OK;
            case qv_std_lamp_set_delay:
                sendFrame('(', {low(value)});
                return S_OK;
            case qv_std_lamp_set_frequency:
                if (const auto code = RateCode(value)) sendFrame('\'', {*code});
                return S_OK;
            case qv_std_lamp_sync_internal:
                sendFrame('.', {static_cast<uint8_t>(ParamBool(in, qv_pid_parameter_value))});
                return S_OK;
            case qv_std_set_display_text:
                showText(VariantText(Param(in, qv_pid_parameter_value)));
                return S_OK;
            case qv_std_set_biased_amp:
                if (ParamBool(in, qv_pid_parameter_value))
                    updateRegister(kBiasedAmplifier, 0x02, 0);
                else
                    updateRegister(kBiasedAmplifier, 0, 0x02);
                return S_OK;
            case qv_std_set_tac_range:
                sendFrame('/', {low(value)});
                return S_OK;
            case qv_std_set_tac_mul:
                sendFrame('0', {low(value)});
                return S_OK;
            // Values below 64 go out unchanged and the rest are moved up by 32: 63 stays 63, 64
            // becomes 96. From 224 on the sum passes 255 and wraps, so 224 goes out as 0.
            case qv_std_set_ns_delay:
                // value + 32 in unsigned arithmetic: only its low byte goes out.
                sendFrame('$', {static_cast<uint8_t>(
                                   value < 64 ? value : static_cast<uint32_t>(value) + 32u)});
                return S_OK;
            case qv_std_mono_enable: {
                const int32_t device = ParamLong(in, qv_pid_device_number);
                // Without an attached monochromator there is no hub channel: nothing is sent.
                if (tracedAbsent(accessory(qvDevTypeMono, device), "monochromator", device))
                    return S_OK;
                const int32_t index = monoIndexOf(device);
                const uint8_t address = index == 1 ? 0x72 : index == 2 ? 0x74 : 0x76;
                // Bit 4 is set in both cases and bit 0 carries the state. A register holding 0x24
                // becomes 0x35 when enabled, and 0x34 when disabled again.
                const bool enable = ParamLong(in, qv_pid_mono_enabled) != 0;
                updateRegister(address, static_cast<uint8_t>(0x10 | (enable ? 1 : 0)),
                               enable ? 0 : 1);
                return S_OK;
            }
            case qv_std_acc_shutter_open:
            case qv_std_acc_shutter_close:
            case qv_std_mono_shutter_auto: {
                const int32_t device = ParamLong(in, qv_pid_device_number);
                if (tracedAbsent(accessory(qvDevTypeMono, device), "monochromator", device))
                    return S_OK;
                // The mode sent to the hub and the one remembered use different numbers: open is 2
                // on the wire and 1 in m_anShutterMode, closed 3 and 0, automatic 1 and 2. Change
                // both lists together.
                const uint8_t mode = cmd == qv_std_acc_shutter_open    ? 2
                                     : cmd == qv_std_acc_shutter_close ? 3
                                                                       : 1;
                sendFrame('&', {low(monoIndexOf(device)), mode});
                // Stored after the frame is written, so a failed write leaves the previous mode.
                // This value is what qv_std_acc_get_shutter_position reports; the hub itself is
                // not asked.
                m_anShutterMode[static_cast<size_t>(device)] = cmd == qv_std_acc_shutter_open ? 1
                                                               : cmd == qv_std_acc_shutter_close
                                                                   ? 0
                                                                   : 2;
                return S_OK;
            }
            case qv_std_stirrer_set_dir:
            case qv_std_stirrer_set_speed:
            case qv_std_stirrer_start:
            case qv_std_stirrer_stop:
            case qv_std_stirrer_get_dir:
            case qv_std_stirrer_get_speed:
            case qv_std_stirrer_get_status:
            case qv_std_stirrer_get_config: {
                ComPtr<IQVSystemReqd> stirrer =
                    accessory(qvDevTypeStirrer, ParamLong(in, qv_pid_device_number));
                const uint8_t address =
                    low(configLong(stirrer.get(), qvDevConfigStirrerExternalAddress));
                stirrer.reset();
                // With no usable port the command ends as done and nothing is sent. PostCommandEx
                // sees m_bPortValidated still false and does not wait for a reply.
                if (!CheckExternalPort(address)) return S_OK;
                const double number = ParamDouble(in, qv_pid_stirrer_number);
                switch (cmd) {
                    case qv_std_stirrer_set_dir:
                        sendRaw({'B', static_cast<uint8_t>(ParamBool(in, qv_pid_stirrer_dir))});
                        break;
                    case qv_std_stirrer_set_speed:
                        sendFrame('C', {low(ParamLong(in, qv_pid_stirrer_speed))});
                        break;
                    case qv_std_stirrer_start:
                        // -1 selects a command without an argument. Any other number loses its
                        // fraction, so 2.7 addresses stirrer 2.
                        if (number == -1.0)
                            sendFrame('@', {});
                        else
                            sendFrame('E', {low(static_cast<int32_t>(number))});
                        break;
                    case qv_std_stirrer_stop:
                        if (number == -1.0)
                            sendFrame('A', {});
                        else
                            sendFrame('D', {low(static_cast<int32_t>(number))});
                        break;
                    case qv_std_stirrer_get_dir:
                        sendFrame('J', {});
                        break;
                    case qv_std_stirrer_get_speed:
                        sendFrame('I', {});
                        break;
                    case qv_std_stirrer_get_status:
                        sendFrame('H', {low(ParamLong(in, qv_pid_stirrer_number))});
                        break;
                    default:
                        sendFrame('K', {});
                        break;
                }
                return S_OK;
            }
            default:
                return CQVControllerBase::SendCommandEx(cmd, in);
        }
    });
}

HRESULT CQVHubCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in, IQVParameterList* out) {
    try {
        // These handlers come first here as well, so a command is finished by the same group that
        // sent it.
        if (postDetectionModule(cmd, out) || postMotion(cmd, in, out)) return S_OK;
        switch (cmd) {
            case qv_std_get_firmware_version:
                out->Clear();
                AddOutput(out, qv_pid_firmware_version, Variant(m_dFirmwareVersion));
                return S_OK;
            case qv_std_acc_get_shutter_position:
                out->Clear();
                AddOutput(
                    out, qv_pid_index_device_position,
                    Variant(
                        m_anShutterMode[static_cast<size_t>(ParamLong(in, qv_pid_device_number))]));
                return S_OK;
            case qv_std_temp_get:
                out->Clear();
                AddOutput(out, qv_pid_parameter_value,
                          Variant(m_bTemperatureSensor ? readTemperature() : 0.0));
                return S_OK;
            case qv_std_stirrer_get_dir:
            case qv_std_stirrer_get_speed:
            case qv_std_stirrer_get_status:
            case qv_std_stirrer_get_config: {
                std::optional<uint8_t> reply;
                // SendCommandEx has already sent the question, and this collects its one-byte
                // reply. Without a validated port no question went out, and reading would only run
                // into the time-out.
                if (m_bPortValidated) reply = readByte();
                out->Clear();
                // Fallbacks differ by query. Direction and status become false, and the
                // configuration becomes 99. Speed reads 1 when the port was never validated, but 0
                // when it was and the stirrer stayed silent.
                if (cmd == qv_std_stirrer_get_dir)
                    AddOutput(out, qv_pid_stirrer_dir, Variant(reply.value_or(0) != 0));
                else if (cmd == qv_std_stirrer_get_speed)
                    AddOutput(out, qv_pid_stirrer_speed,
                              Variant(int32_t(m_bPortValidated ? reply.value_or(0) : 1)));
                else if (cmd == qv_std_stirrer_get_status)
                    AddOutput(out, qv_pid_stirrer_status, Variant(reply.value_or(0) != 0));
                else
                    AddOutput(out, qv_pid_stirrer_config, Variant(int32_t(reply.value_or(99))));
                return S_OK;
            }
            default:
                return CQVControllerBase::PostCommandEx(cmd, in, out);
        }
    } catch (const _com_error& error) {
        return PostComError(m_ErrHandler, error, kPost, m_strControllerName);
    }
}
