// The Quadrel USB spectrometer's standard commands on its board transfers:
// initialisation with the product string, accessory, slit and grating
// lists, wavelength and slit moves, turret, mirror, shutter and filter
// wheels. Polls go through the clock and end with an error at a limit.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/mono/quadrel_usb_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_status.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvmono;

namespace {

// These names go into the error record as the place of a failure. One command runs through three
// steps, pre, send and post, and a helper names the step it is called from: moveToTarget fails
// under kPost because the grating move goes out there, moveMirror under kSend.
const char* const kPre = "CQVQuadrelUSBCtrlr::PreCommandEx";
const char* const kSend = "CQVQuadrelUSBCtrlr::SendCommandEx";
const char* const kPost = "CQVQuadrelUSBCtrlr::PostCommandEx";
constexpr uint32_t kDeviceDescriptor = 0x222004;
constexpr uint32_t kStringDescriptor = 0x222044;
constexpr uint32_t kPassThroughWrite = 0x222059;

}  // namespace

// Control never comes back from here: the last statement throws, and callers lean on that, as
// moveToTarget does when it uses the converter right after its null check. Reset comes first so
// the record holds this failure alone. With report set, the record also gets the controller name
// that readIdentity took from the product string and is reported before it is posted.
void CQVQuadrelUSBCtrlr::fail(HRESULT hr, const char* text, const char* function, bool report) {
    m_ErrHandler.Reset();
    m_ErrHandler.SetFromSystemError(hr, text);
    m_ErrHandler.AddFunctionName(function);
    if (report) {
        m_ErrHandler.SetControllerName(m_strControllerName);
        m_ErrHandler.Report();
    }
    m_ErrHandler.PostErrorInfo();
    throw _com_error(hr);
}

// Tests the condition before the deadline, so a condition that already holds returns without a
// pause and cannot time out. The deadline is fixed once at entry and covers the whole wait. A
// caller that passes a pause of 0 has to pause inside its condition, or the loop would hammer the
// board.
void CQVQuadrelUSBCtrlr::pollUntil(const std::function<bool()>& done, int32_t pauseMs,
                                   const char* function) {
    auto& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + std::chrono::milliseconds(kBusyDeadlineMs);
    while (!done()) {
        if (clock.now() >= deadline)
            fail(CQVMWBasedCtrl::kBusyTimeout, "The board stayed busy past its time limit.",
                 function);
        Pause(pauseMs);
    }
}

// Returns the first status that is not kInitBusy, which may also be a failure code, so the caller
// has to judge it. The initialisation step takes 0 as "already initialised" and anything else as a
// reason to start the board again.
uint8_t CQVQuadrelUSBCtrlr::WaitWhileInitialising(uint8_t code, const char* function) {
    uint8_t status = 0;
    pollUntil(
        [&] {
            BoardRead8(kReadB3, code, &status);
            return status != kInitBusy;
        },
        kPollMs, function);
    return status;
}

// Hands back the component itself, not its mono interface, and a null pointer when the component
// does not offer IQVMonoReqd. The send step of the initialisation uses that to skip the
// configuration read for filter wheels.
ComPtr<IQVSystemReqd> CQVQuadrelUSBCtrlr::MonoComponentOf(IQVParameterList* in) {
    ComPtr<IQVSystemReqd> component = ComponentOf(in);
    ComPtr<IQVMonoReqd> mono;
    if (component) kestrola::com::queryInterface(component.get(), mono.put());
    return mono ? component : ComPtr<IQVSystemReqd>();
}

// --- initialisation ----------------------------------------------------------------------

void CQVQuadrelUSBCtrlr::readIdentity() {
    uint8_t descriptor[512] = {};
    uint32_t n = 0;
    m_EzUsb.IoControl(kDeviceDescriptor, nullptr, 0, descriptor, sizeof descriptor, &n);
    // Byte 15 of a USB device descriptor is the index of the product string, so the descriptor has
    // to be read before the string can be asked for.
    uint8_t request[4] = {descriptor[15], 0, 27, 0};
    uint8_t text[512] = {};
    m_EzUsb.IoControl(kStringDescriptor, request, sizeof request, text, sizeof text, &n);
    std::u16string identity;
    // A USB string descriptor opens with a length and a type byte, so the text starts at byte 2,
    // as UTF-16 with the low byte first. The buffer was zeroed, so a shorter answer ends at the
    // first zero unit.
    for (size_t b = 2; b + 1 < sizeof text; b += 2) {
        const char16_t unit = static_cast<char16_t>(text[b] | text[b + 1] << 8);
        if (unit == 0) break;
        identity.push_back(unit);
    }
    // This member keeps the whole product string, name included; the number alone goes to
    // m_dFirmwareVersion below.
    m_strFirmwareVersion = identity;
    // "<name> VER <version>x" in the ANSI code page: the name less its last
    // character names the controller in its error reports, the version is
    // the rest less the text's last character.
    const std::string ansi = kestrola::os::utf16ToCp1252(identity);
    // For "Quad VER 2.15x" the marker is at 5 and the version starts at 9: the name is the first 4
    // characters, "Quad", and the version is the 14 - 9 - 1 = 4 characters "2.15". Without the
    // marker the name stays empty and the version is looked for from character 3.
    const size_t at = ansi.find("VER ");
    const size_t from = at == std::string::npos ? 3 : at + 4;
    m_strControllerName = kestrola::os::cp1252ToUtf16(
        at == std::string::npos || at == 0 ? std::string() : ansi.substr(0, at - 1));
    // The size test keeps the unsigned subtraction from wrapping on a short string. An empty
    // version then reads as 0.0 in strtod.
    const std::string version =
        from < ansi.size() ? ansi.substr(from, ansi.size() - from - 1) : std::string();
    m_dFirmwareVersion = std::strtod(version.c_str(), nullptr);
}

// Without needInit the running board is left as it is and only its identity is read again. With
// it, the board is started and waited for first, so the identity is read after the start has
// ended.
void CQVQuadrelUSBCtrlr::performInitialization(bool needInit) {
    if (needInit) {
        uint8_t ignored = 0;
        // Reading code 128 is what starts the initialisation; the byte that comes back carries
        // nothing used here. Progress is then followed through code 129.
        BoardRead8(kReadB3, 128, &ignored);
        const char* const function = "CQVQuadrelUSBCtrlr::PerformInitialization";
        uint8_t status = 0;
        int32_t polls = 0;
        // Each call makes one board read and counts it. The counter runs on across both waits
        // below, so the log line comes at every 250th read of the two together.
        auto read = [&] {
            BoardRead8(kReadB3, 129, &status);
            if (++polls % 250 == 0)
                m_Logger.Log(2200, "[%s] Waited 2.5 Seconds for Init...", function);
            return status;
        };
        // Two waits in this order: first until the board reports busy, then until it no longer
        // does. With the second alone, a status left from before the start could be taken for the
        // outcome. Each wait has its own deadline.
        pollUntil([&] { return read() == kInitBusy; }, kPollMs, function);
        pollUntil([&] { return read() != kInitBusy; }, kPollMs, function);
        // A failed start is logged and shown to the user, but does not end the method: the error
        // check and the identity read still follow.
        if (status == kInitFailed) {
            m_Logger.Log(1200, "[%s] %s", function, "Quadrel USB Initialization Failed");
            QVErrorPrompt().Ask({u"Quadrel USB Initialization Failed", u"Initialization Failed!",
                                 MB_OK | MB_ICONEXCLAMATION});
        }
        ChkForInitializationErrors();
    }
    readIdentity();
}

// Finds out which filter wheels the hardware lists. The internal wheel is decided by the list
// alone, while m_bExternalWheel is set beforehand by the wheel's own initialisation and can only
// be withdrawn here.
void CQVQuadrelUSBCtrlr::readAccessoryList() {
    m_bInternalWheel = false;
    const uint32_t n = BlockRead(0xB2, 28, 61);
    bool external = false;
    if (n > 0) {
        // The reply is a count followed by entries of three bytes, with the type in the second
        // byte of an entry: entry 0 has it at byte 2, entry 1 at byte 5. The cap of 20 matches the
        // 61 bytes asked for, 1 + 3 * 20.
        const uint32_t count = std::min<uint32_t>(m_abReply[0], 20);
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t type = m_abReply[2 + 3 * k];
            if (type == 5) m_bInternalWheel = true;
            if (type == 9) external = true;
        }
    }
    // An external wheel that was announced but is not listed is dropped, and the user is told. An
    // empty reply drops it as well, since nothing was listed. Clearing the flag also keeps the
    // prompt from coming up again at the next read of the list.
    if (m_bExternalWheel && !external) {
        m_bExternalWheel = false;
        QVErrorPrompt().Ask(
            {u"The External Filter Wheel was not detected by the Hardware.\n"
             u"Please insure that it is properly connected and try again.\n"
             u"Once connected, power cycle the instrument.",
             u"External Filter Wheel Not Present", MB_OK | MB_ICONEXCLAMATION});
    }
    uint8_t highest = 0;
    // The highest position is the limit the move command tests against. It is replaced only when
    // the read succeeds, so a failed read leaves the earlier limit standing.
    if (m_bInternalWheel && BoardRead8(kReadB2, 27, &highest) == S_OK) m_nInternalHighest = highest;
    if (m_bExternalWheel && BoardRead8(kReadB2, m_nModel == 1 ? 30 : 31, &highest) == S_OK)
        m_nExternalHighest = highest;
}

// Runs in the send step of the initialisation, after the pre step has brought the board up. It
// reads the slits and gratings into this object and into the component's configuration, then looks
// for a shutter and a mirror.
void CQVQuadrelUSBCtrlr::readConfiguration(IQVSystemReqd* mono) {
    const Variant missing = Variant::missing();
    uint32_t n = BlockRead(0xB3, 25, 64);
    uint32_t slits = 0;
    if (n > 0) {
        // Only the entries the reply holds: the rest of the buffer is an
        // earlier reply's.
        slits = std::min<uint32_t>({m_abReply[0], 6, (n - 1) / 6});
        // Each entry is six bytes: a two-byte id, low byte first, and the maximum width as a
        // float, copied because it is not aligned. A reply of 13 bytes holds (13 - 1) / 6 = 2
        // entries, whatever its count byte says.
        for (uint32_t k = 0; k < slits; ++k) {
            const uint8_t* entry = m_abReply.data() + 1 + 6 * k;
            const uint16_t id = static_cast<uint16_t>(entry[0] | entry[1] << 8);
            float width = 0.0f;
            std::memcpy(&width, entry + 2, 4);
            // Ids 5 to 10 map to slots 0 to 5. On model 1 the id 9 goes to slot 3 instead of 4. An
            // id outside the range is skipped, which keeps the index below inside m_Slits.
            const int32_t slot = m_nModel == 1 && id == 9 ? 3 : id - 5;
            if (slot < 0 || slot > 5) continue;
            SlitSlot& s = m_Slits[static_cast<size_t>(slot)];
            s.present = 1;
            s.firmwareId = id;
            s.maximumWidth = width;
            // The comparison is exact on purpose of the value: 7.0 has an exact float form. Every
            // other width gets code 12.
            s.typeCode = width == 7.0f ? 11 : 12;
        }
    }
    // Runs over every slot, not just those in the reply, so the stored configuration also gets the
    // values of slits that are not present.
    for (const SlitSlot& s : m_Slits) {
        mono->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(s.typeProperty),
                                      Variant(s.typeCode), missing, missing, missing);
        mono->SetDeviceConfigProperty(static_cast<qvDeviceConfigProperty>(s.installedProperty),
                                      Variant(s.present), missing, missing, missing);
    }
    if (slits > 0) {
        const float zero = 0.0f;
        // Sends a slit target of zero with group 0, through the same code 14 that later slit moves
        // use, and waits for the board to be idle before going on.
        BoardWrite32Value(kWriteB3, 14, reinterpret_cast<const uint8_t*>(&zero), 0);
        uint8_t busy = 1;
        pollUntil(
            [&] {
                // The pause stands before the read, so the busy byte is first looked at 100 ms
                // after the write. That is why the wait itself is given a pause of 0.
                Pause(100);
                BoardRead8(kReadB3, 135, &busy);
                return busy == 0;
            },
            0, kSend);
    }
    // The grating table is read once per object; later initialisations keep it, and
    // m_nCurrentGrating with it.
    if (!m_bGratingsKnown) {
        n = BlockRead(0xB3, 13, 64);
        if (n > 0) {
            // Entries are eight bytes, density then blaze, both floats. A reply of 25 bytes gives
            // (25 - 1) / 8 = 3, which is also the cap; a shorter one lowers the count so that no
            // stale bytes become a grating.
            m_nGratings = static_cast<int32_t>(std::min<uint32_t>({m_abReply[0], 3, (n - 1) / 8}));
            for (int32_t i = 0; i < m_nGratings; ++i) {
                Grating& g = m_Gratings[static_cast<size_t>(i)];
                std::memcpy(&g.density, m_abReply.data() + 1 + 8 * i, 4);
                std::memcpy(&g.blaze, m_abReply.data() + 5 + 8 * i, 4);
                std::u16string density;
                Variant(g.density).toText(&density);
                char description[128];
                std::snprintf(description, sizeof description,
                              "Grating %d, Density=%.1f, Blaze=%.1f", i + 1,
                              static_cast<double>(g.density), static_cast<double>(g.blaze));
                const std::string text(description);
                // The index stored is zero-based, while the description beside it counts from 1:
                // index 0 is described as "Grating 1".
                mono->SetDeviceConfigProperty(
                    qvDevConfigMonoGratingDensity, Variant(i),
                    Variant(std::u16string_view(density)), Variant(g.blaze),
                    Variant(std::u16string_view(std::u16string(text.begin(), text.end()))));
            }
            m_nCurrentGrating = 0;
        }
        CheckBoardLastError();
        m_bGratingsKnown = true;
    }
    // One save for the slit and grating properties together, so it has to come after both loops.
    mono->Save();
    uint8_t shutter = 0xFF;
    BoardRead8(kReadB3, 21, &shutter);
    // A byte of 0xFF stands for "not fitted". The variable starts at that value, so a read that
    // leaves it untouched also counts as no shutter. The mirror below follows the same rule.
    m_bShutter = shutter != 0xFF;
    // The mirror is looked for on model 0 alone; 255 marks its position as unknown until a reading
    // replaces it.
    if (m_nModel == 0) {
        m_nMirrorPosition = 255;
        uint8_t mirror = 0xFF;
        BoardRead8(kReadB3, 3, &mirror);
        m_bMirror = mirror != 0xFF;
        if (m_bMirror) m_nMirrorPosition = mirror;
    }
}

// The board answers with the density and blaze of the grating in use, not with its number, so the
// number is found by searching the table from readConfiguration. With no match the answer is 0 and
// m_nCurrentGrating stays as it was.
int32_t CQVQuadrelUSBCtrlr::readCurrentGrating() {
    const uint32_t n = BlockRead(0xB3, 12, 64);
    int32_t answer = 0;
    // Both numbers must have come: the rest of the buffer is an earlier reply's.
    if (n >= 8 && m_nGratings > 0) {
        float density = 0.0f, blaze = 0.0f;
        std::memcpy(&density, m_abReply.data(), 4);
        std::memcpy(&blaze, m_abReply.data() + 4, 4);
        // Comparing floats for equality works here because both sides are bytes copied from the
        // board without any arithmetic. Of two gratings with the same density and blaze, the first
        // is taken.
        for (int32_t i = 0; i < m_nGratings; ++i)
            if (m_Gratings[static_cast<size_t>(i)].density == density &&
                m_Gratings[static_cast<size_t>(i)].blaze == blaze) {
                m_nCurrentGrating = i;
                answer = i;
                break;
            }
    }
    CheckBoardLastError();
    return answer;
}

// --- moves ------------------------------------------------------------------------------

void CQVQuadrelUSBCtrlr::moveToTarget(IQVParameterList* in, uint8_t code) {
    const int32_t dev = QVParamLong(in, qv_pid_device_number);
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassMono, Variant(dev), qvDevTypeMono);
    if (!converter) fail(E_POINTER, nullptr, kPost);
    const int32_t baseUnits =
        HardwareInt(converter.get(), qvpMonoBaseUnits);
    const double base = HardwareDouble(converter.get(), qvpMonoBaseGrating);
    const double current = HardwareDouble(converter.get(), qvpMonoCurrentGrating);
    // The board takes the target in the caller's units, once the converter
    // has placed it.
    const double target = ParamDouble(in, qv_pid_mono_abs_position);
    // The converted value serves the range check only. ConvertTarget answers null when it accepts
    // the target and otherwise the text of the refusal, which becomes the error text.
    double converted = 0.0;
    if (const char* refusal = ConvertTarget(converter.get(), in, qv_pid_mono_abs_position,
                                            QVParamLong(in, qv_pid_units_default), baseUnits,
                                            TargetKind::Wavelength, &converted))
        fail(E_INVALIDARG, refusal, kPost);
    // Zero means the constants were never filled in. The test has to stand before the range check,
    // which divides by base.
    if (baseUnits == 0 || base == 0 || current == 0)
        fail(E_INVALIDARG, "Invalid Mono constants - possibly DBID", kPost);
    // The limits are checked on the position scaled by the ratio of the two gratings: a converted
    // target of 500 with current 1200 and base 600 is checked as 1000.
    VariantBool inside = VARIANT_TRUE;
    converter->ValidateHardwareProperty(qvDevTypeMono, qvSubDevTypeUndefined, 0,
                                        Variant(converted * current / base),
                                        static_cast<qvUnits>(baseUnits), &inside);
    if (!inside) fail(QV_S_WAVELENGTH_OUT_OF_RANGE, "Wavelength target is out of range.", kPost);
    float value = static_cast<float>(target);
    m_Logger.Log(
        3400, code == 6 ? "[MOVE ABS POS] > target = %f\n" : "[SET CALIBRATE POS] > target = %f\n",
        static_cast<double>(value));
    BoardTransfer32(kWriteB3, code, reinterpret_cast<uint8_t*>(&value));
    if (code == 6) Pause(50);
}

// Sends nothing. It runs in the pre step, checks the target and leaves it with its slit group in
// m_fSlitTarget and m_nSlitGroup, which the send step writes to the board. Both are set at the
// very end, so a refused target does not disturb them.
void CQVQuadrelUSBCtrlr::moveSlit(IQVParameterList* in) {
    const int32_t slit = static_cast<int16_t>(QVParamLong(in, qv_pid_slit_number));
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassMono,
                                 Variant(QVParamLong(in, qv_pid_device_number)), qvDevTypeMono);
    if (!converter) fail(E_POINTER, "Converter NULL", SlitMoveFunction());
    const int32_t units = SlitInt(converter.get(), qvpSlitBaseUnits, slit);
    double converted = 0.0;
    if (const char* refusal = ConvertTarget(converter.get(), in, qv_pid_slit_position,
                                            QVParamLong(in, qv_pid_units_default), units,
                                            TargetKind::Slit, &converted))
        fail(E_INVALIDARG, refusal, SlitMoveFunction());
    // The steps per unit do not enter the target; a zero merely shows that the slit has no usable
    // constants.
    const double steps = SlitDouble(converter.get(), qvpSlitStepsPerUnit, slit);
    if (units == 0 || steps == 0)
        fail(E_INVALIDARG, "Invalid slit constants - possibly DBID", SlitMoveFunction());
    // The converter's limits hold: a target outside them is refused.
    VariantBool inside = VARIANT_TRUE;
    converter->ValidateHardwareProperty(qvDevTypeMono, qvSubDevTypeSlit, slit, Variant(converted),
                                        static_cast<qvUnits>(units), &inside);
    if (!inside) fail(QV_S_SLIT_OUT_OF_RANGE, "Slit target is out of range.", SlitMoveFunction());
    // Here the converted value is what goes to the board, unlike the wavelength move, which sends
    // the caller's own number.
    m_fSlitTarget = static_cast<float>(converted);
    m_nSlitGroup = SlitGroupOf(slit);
}

double CQVQuadrelUSBCtrlr::readSlit(IQVParameterList* in) {
    const int32_t slit = static_cast<int16_t>(QVParamLong(in, qv_pid_slit_number));
    const uint16_t group = SlitGroupOf(slit);
    float millimetres = 0.0f;
    // The group picks the slit and the board answers in millimetres, whatever units the caller
    // works in.
    BoardTransfer32(kReadB3, 15, reinterpret_cast<uint8_t*>(&millimetres), &group);
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassMono, Variant(int32_t(0)),
                                 qvDevTypeMono);
    double value = millimetres;
    // Without a converter the caller gets the plain millimetre value instead of an error.
    if (converter)
        ConvertUnits(converter.get(), millimetres, qvuMillimeters,
                     QVParamLong(in, qv_pid_units_default), &value);
    return value;
}

// Takes the board's own numbering, 1 or 2, and returns once the mirror has come to rest. The
// position is then read back, so m_nMirrorPosition holds what the board reports and not what was
// asked for.
void CQVQuadrelUSBCtrlr::moveMirror(uint8_t position) {
    BoardWrite8(kWriteB3, 4, position);
    Pause(50);
    uint8_t busy = 1;
    pollUntil(
        [&] {
            BoardRead8(kReadB3, 5, &busy);
            return busy == 0;
        },
        kPollMs, kSend);
    uint8_t mirror = 0xFF;
    BoardRead8(kReadB3, 3, &mirror);
    m_nMirrorPosition = mirror;
}

void CQVQuadrelUSBCtrlr::writeTurret(int32_t index, IQVParameterList* in) {
    // An index outside the turret is ignored without an error. That covers a command with no
    // position, since the caller passes -1 for it.
    if (index < 0 || index >= m_nGratingPositions) return;
    // The turret write also writes the request block's reserved byte.
    PrepareBlockRequest(0, 0xB3, 10);
    m_Request[3] = 0;
    std::array<uint8_t, 10> block = m_Request;
    std::array<uint8_t, 8> payload{};
    // The board is told the grating by its density and blaze, in the layout readCurrentGrating
    // gets back, and not by its index.
    std::memcpy(payload.data(), &m_Gratings[static_cast<size_t>(index)].density, 4);
    std::memcpy(payload.data() + 4, &m_Gratings[static_cast<size_t>(index)].blaze, 4);
    // The packet holds bare pointers to block and payload, so both locals have to live until
    // WriteDevice has returned.
    kestrola::hw::UsbPassThroughPacket packet;
    packet.ioControlCode = kPassThroughWrite;
    packet.request = block.data();
    packet.requestSize = 10;
    packet.data = payload.data();
    packet.dataSize = 8;
    const HRESULT sent =
        m_pBoardPort ? m_pBoardPort->WriteDevice(kestrola::hw::kUsbPassThrough,
                                                 reinterpret_cast<uint8_t*>(&packet),
                                                 sizeof packet, nullptr, 0)
                     : E_POINTER;
    if (FAILED(sent))
        record(sent, "The turret move could not be sent to the board.",
               "CQVQuadrelUSBCtrlr::SendCommandEx");
    // A move the board refused (its last error) or never got is not done.
    const HRESULT board = CheckBoardLastError();
    // A failure to send takes precedence over the board's last error, as the cause nearer to the
    // start.
    noteTransfer(FAILED(sent) ? sent : board);
    Pause(50);
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassMono,
                                 Variant(QVParamLong(in, qv_pid_device_number)), qvDevTypeMono);
    if (converter)
        converter->SetHardwareProperty(
            qvpMonoCurrentGrating,
            Variant(m_Gratings[static_cast<size_t>(m_nCurrentGrating)].density));
}

// Gathers what the three filter wheel commands need: presence, highest position and the board
// codes, 32 to 34 for device 1 and 22 to 24 for any other number. Asking for device 1 also drops a
// pending force, so this is not a pure lookup. Model 1 never shows an internal wheel, even if one
// was listed.
CQVQuadrelUSBCtrlr::Wheel CQVQuadrelUSBCtrlr::wheelOf(int32_t device) {
    if (device == 1) {
        m_bExternalForcePending = false;
        return {m_bExternalWheel, m_nExternalHighest, 32, 33, 34};
    }
    return {m_bInternalWheel && m_nModel != 1, m_nInternalHighest, 22, 23, 24};
}

// --- command steps ------------------------------------------------------------------------

HRESULT CQVQuadrelUSBCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    SetCurrentCommand(cmd, 0);
    return ComErrorStatus([&]() -> HRESULT {
        switch (cmd) {
            case qv_std_init: {
                bool force = QVParamFlag(in, qv_pid_force_init);
                ComPtr<IQVSystemReqd> component = ComponentOf(in);
                if (!component) return S_OK;
                ComPtr<IQVMonoReqd> mono;
                kestrola::com::queryInterface(component.get(), mono.put());
                if (mono) {
                    // A forced initialisation of the external wheel leaves this flag behind, and
                    // the next mono initialisation then ignores its own force once. The board is
                    // still started if its status asks for it.
                    if (m_bExternalForcePending) {
                        m_bExternalForcePending = false;
                        force = false;
                    }
                    const uint8_t status = WaitWhileInitialising(129, kPre);
                    // A status of 0 without force skips the start and gives connect status 3; for
                    // example status 0 with force gives 2 and a full start.
                    const bool needInit = status != 0 || force;
                    m_nConnectStatus = needInit ? 2 : 3;
                    performInitialization(needInit);
                    readAccessoryList();
                    return S_OK;
                }
                ComPtr<IQVFilterWheelReqd> wheel;
                kestrola::com::queryInterface(component.get(), wheel.put());
                if (wheel) {
                    if (QVParamLong(in, qv_pid_device_number) == 1) {
                        // The wheel is announced as present before the list is read;
                        // readAccessoryList then confirms it or withdraws it with a message.
                        m_bExternalWheel = true;
                        if (force) m_bExternalForcePending = true;
                    }
                    WaitWhileInitialising(129, kPre);
                    readAccessoryList();
                }
                return S_OK;
            }
            case qv_std_slit_move_abs_position:
                // The target has to be checked and stored before the send step, which writes it
                // without looking at the input again.
                moveSlit(in);
                return S_OK;
            case qv_std_mono_busy_check:
            case qv_std_mono_move_abs_position:
            case qv_std_mono_read_position:
            case qv_std_mono_calibrate:
            case qv_std_slit_read_position:
            case qv_std_acc_shutter_open:
            case qv_std_acc_shutter_close:
            case qv_std_acc_move_turret_position:
            case qv_std_acc_get_turret_position:
            case qv_std_acc_mirror_move:
            case qv_std_acc_get_mirror_position:
            case qv_std_acc_busy_check:
            case qv_std_move_filterwheel:
            case qv_std_read_filterwheel:
            case qv_std_filterwheel_busy_check:
            case qv_std_moves_all_done_check:
            case qv_std_mono_set_layout:
            case qv_std_mono_get_layout:
                return S_OK;  // the commands of this board answer at once
            default:
                // The others are the base's (its controller-wide commands).
                m_Logger.Log(3400, "PreCommandEx  Unhandled: %s", GetStdCommandName(cmd));
                return CQVUSBBoardCtrlr::PreCommandEx(cmd, in);
        }
    });
}

// Failures leave this step as exceptions, while the pre and post steps run their work inside
// ComErrorStatus and return a code.
HRESULT CQVQuadrelUSBCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    SetCurrentCommand(cmd, 1);
    const HRESULT hr = sendCommand(cmd, in);
    if (cmd == qv_std_init) return hr;
    // Raised like every failure of this step, so the post step never runs
    // for a command the board did not take.
    const HRESULT outcome = transferOutcome(hr);
    // The two differ only when the command itself succeeded and a transfer did not, since
    // transferOutcome hands a failed code straight back.
    if (outcome != hr) throw _com_error(outcome);
    return hr;
}

// A command whose board or USB transfer failed fails with the code of its
// error record, which is posted: a shutter, move or read the board refused
// is not done. The configuration read of the start goes on over what it
// cannot read.
HRESULT CQVQuadrelUSBCtrlr::transferOutcome(HRESULT hr) {
    if (FAILED(hr) || m_hrTransfer == S_OK) return hr;
    m_ErrHandler.PostErrorInfo();
    return m_hrTransfer;
}

HRESULT CQVQuadrelUSBCtrlr::sendCommand(qvStdCmdSet cmd, IQVParameterList* in) {
    // A failure raised here goes on to the caller, so the post step does not
    // take a move that never went out for done.
    switch (cmd) {
        case qv_std_init:
            if (ComPtr<IQVSystemReqd> mono = MonoComponentOf(in)) readConfiguration(mono.get());
            return S_OK;
        case qv_std_acc_shutter_open:
        case qv_std_acc_shutter_close:
            BoardCommand(kWriteB3, cmd == qv_std_acc_shutter_open ? 19 : 20);
            Pause(50);
            return S_OK;
        case qv_std_mono_stop: {
            uint8_t ignored = 0;
            // Stopping is done by reading code 130; the byte that comes back is not used. The pre
            // and post steps do not list this command and pass it to the base class.
            BoardRead8(kReadB3, 130, &ignored);
            return S_OK;
        }
        case qv_std_slit_move_abs_position:
            // Writes the target and group that moveSlit stored in the pre step of this same
            // command.
            BoardWrite32Value(kWriteB3, 14, reinterpret_cast<const uint8_t*>(&m_fSlitTarget),
                              m_nSlitGroup);
            Pause(50);
            return S_OK;
        case qv_std_acc_move_turret_position:
            writeTurret(QVParamLong(in, qv_pid_index_device_position, -1), in);
            return S_OK;
        case qv_std_acc_mirror_move: {
            // On an instrument without a mirror, or of another model, the command succeeds without
            // doing anything, and its parameters are not checked.
            if (!m_bMirror || m_nModel != 0) return S_OK;
            const std::string mirror = QVParamText(in, qv_pid_index_device_number);
            const std::string position = QVParamText(in, qv_pid_index_device_position);
            if (mirror != "1" || (position != "2" && position != "3"))
                fail(E_INVALIDARG, nullptr, kSend, true);
            // Callers number the positions 2 and 3, the board 1 and 2. Position "3" is sent as 2,
            // and the position query adds the 1 back. Other text was refused above, so the second
            // branch can only mean "3".
            moveMirror(position == "2" ? 1 : 2);
            return S_OK;
        }
        case qv_std_mono_set_layout: {
            const int32_t layout = QVParamLong(in, qv_pid_index_device_position);
            // Layouts use the board's numbers directly, without the offset of the mirror command.
            // Other values are ignored.
            if (layout == 1 || layout == 2) moveMirror(static_cast<uint8_t>(layout));
            return S_OK;
        }
        case qv_std_mono_busy_check:
        case qv_std_mono_move_abs_position:
        case qv_std_mono_read_position:
        case qv_std_mono_calibrate:
        case qv_std_slit_set_speed:
        case qv_std_slit_read_speed:
        case qv_std_slit_read_position:
        case qv_std_slit_calibrate:
        case qv_std_acc_get_turret_position:
        case qv_std_acc_get_mirror_position:
        case qv_std_acc_busy_check:
        case qv_std_move_filterwheel:
        case qv_std_read_filterwheel:
        case qv_std_filterwheel_busy_check:
        case qv_std_moves_all_done_check:
        case qv_std_mono_get_layout:
            return S_OK;  // done in the post step, or nothing to send
        default:
            // Controller-wide commands are the base's; one nobody knows fails.
            m_Logger.Log(3400, "SendCommandEx Unhandled: %s", GetStdCommandName(cmd));
            return CQVUSBBoardCtrlr::SendCommandEx(cmd, in);
    }
}

HRESULT CQVQuadrelUSBCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                          IQVParameterList* out) {
    SetCurrentCommand(cmd, 2);
    // Cleared before any work, so a command that fails or has no answer leaves no output of an
    // earlier one.
    if (out) out->Clear();
    uint8_t byte = 0;
    const HRESULT hr = ComErrorStatus([&]() -> HRESULT {
        switch (cmd) {
            case qv_std_mono_busy_check:
            case qv_std_moves_all_done_check:
            case qv_std_acc_busy_check:
                // One busy byte of the board serves all three queries; they differ only in the
                // parameter that carries the answer. Busy is answered as -1, the COM form of true.
                BoardRead8(kReadB3, 135, &byte);
                AddOutput(out,
                          cmd == qv_std_acc_busy_check ? qv_pid_status : qv_pid_mono_busy_status,
                          Variant(int16_t(byte ? -1 : 0)));
                return S_OK;
            case qv_std_mono_move_abs_position:
                // The grating move goes out in this step; the send step has nothing to do for it.
                // Refusals of the target therefore come from here.
                moveToTarget(in, 6);
                return S_OK;
            case qv_std_mono_calibrate:
                moveToTarget(in, 9);
                return S_OK;
            case qv_std_mono_read_position: {
                float position = 0.0f;
                BoardTransfer32(kReadB3, 7, reinterpret_cast<uint8_t*>(&position));
                char text[64];
                // Going through text rounds to four decimals and removes the float's tail: 546.1
                // arrives as about 546.099976, prints as "546.1000" and is answered as the double
                // 546.1.
                std::snprintf(text, sizeof text, "%.4f", static_cast<double>(position));
                AddOutput(out, qv_pid_mono_abs_position, Variant(std::strtod(text, nullptr)));
                return S_OK;
            }
            case qv_std_slit_read_position:
                AddOutput(out, qv_pid_slit_position, Variant(readSlit(in)));
                return S_OK;
            case qv_std_acc_get_turret_position:
                // Only model 0 is asked for its grating; other models answer index 0 without a
                // board read.
                AddOutput(out, qv_pid_index_device_position,
                          Variant(m_nModel == 0 ? readCurrentGrating() : int32_t(0)));
                return S_OK;
            case qv_std_acc_get_mirror_position: {
                // The answer 2, board position 1, stands when there is no mirror and also when the
                // board reports neither 1 nor 2. In that last case m_nMirrorPosition keeps its
                // earlier value.
                int32_t answer = 2;
                if (m_bMirror && m_nModel == 0) {
                    uint8_t mirror = 0xFF;
                    BoardRead8(kReadB3, 3, &mirror);
                    if (mirror == 1 || mirror == 2) {
                        m_nMirrorPosition = mirror;
                        answer = mirror + 1;
                    }
                }
                AddOutput(out, qv_pid_index_device_position, Variant(answer));
                return S_OK;
            }
            case qv_std_mono_get_layout: {
                int32_t answer = 1;
                if (m_bMirror && m_nModel == 0) {
                    uint8_t mirror = 0xFF;
                    BoardRead8(kReadB3, 3, &mirror);
                    if (mirror == 1 || mirror == 2) m_nMirrorPosition = mirror;
                    // The layout is the mirror byte as read, without the 1 the mirror query adds:
                    // board position 2 is layout 2 here and position 3 there. Without a mirror the
                    // layout is 1.
                    answer = mirror;
                }
                AddOutput(out, qv_pid_index_device_position, Variant(answer));
                return S_OK;
            }
            case qv_std_move_filterwheel: {
                const Wheel wheel = wheelOf(QVParamLong(in, qv_pid_device_number));
                const uint8_t position =
                    static_cast<uint8_t>(QVParamLong(in, qv_pid_index_device_position));
                // A wheel that is absent, or a position above its highest, sends nothing and still
                // answers S_OK.
                if (wheel.present && position <= wheel.highest) {
                    BoardWrite8(kWriteB3, wheel.move, position);
                    Pause(50);
                }
                return S_OK;
            }
            case qv_std_read_filterwheel: {
                const Wheel wheel = wheelOf(QVParamLong(in, qv_pid_device_number));
                uint8_t position = 1;
                if (wheel.present) {
                    // The position is read after the wheel has come to rest, so this query can
                    // block until then or fail at the time limit. An absent wheel skips the wait
                    // and answers 1.
                    pollUntil(
                        [&] {
                            BoardRead8(kReadB3, wheel.busy, &byte);
                            return byte == 0;
                        },
                        50, kPost);
                    BoardRead8(kReadB3, wheel.position, &position);
                }
                AddOutput(out, qv_pid_index_device_position, Variant(position));
                return S_OK;
            }
            case qv_std_filterwheel_busy_check: {
                const Wheel wheel = wheelOf(QVParamLong(in, qv_pid_device_number));
                // An absent wheel is never busy, so a caller waiting for it goes on at once.
                bool busy = false;
                if (wheel.present) {
                    BoardRead8(kReadB3, wheel.busy, &byte);
                    busy = byte != 0;
                }
                AddOutput(out, qv_pid_status, Variant(int16_t(busy ? -1 : 0)));
                return S_OK;
            }
            case qv_std_init:
            case qv_std_slit_move_abs_position:
            case qv_std_acc_shutter_open:
            case qv_std_acc_shutter_close:
            case qv_std_acc_move_turret_position:
            case qv_std_acc_mirror_move:
            case qv_std_mono_set_layout:
                return S_OK;
            default:
                m_Logger.Log(3400, "PostCommandEx Unhandled: %s", GetStdCommandName(cmd));
                return CQVUSBBoardCtrlr::PostCommandEx(cmd, in, out);
        }
    });
    // The initialisation returns its own result without looking at failed transfers, in line with
    // the send step; every other command fails here if one of its transfers did.
    return cmd == qv_std_init ? hr : transferOutcome(hr);
}
