/*
 * Runs a USB monochromator board, with its turret and filter wheel, through vendor requests. The
 * pre step fills the one shared m_Request; moves, stops and the initialisation are dispatched in
 * the send step, while readings are dispatched in the post step, where their answer is needed.
 * Helpers that talk to the board reuse m_Request, so a command's own request has to be prepared
 * after they have run. A turret move spans several commands: the software offset is taken out
 * before it, and the busy check that finds the turret at rest puts the new position's offset in.
 * Conversions depend on the base units and grating densities gathered after initialisation.
 */
#include "hardware/QVHardware/mono/minivex_controller.h"

#include <cmath>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hardware/PortLink/crt_text.h"
#include "hardware/QVHardware/ccd/base_ccd_controller.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/qv_status.h"
#include "platform/os/clock.h"
#include "platform/os/folders.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;
using namespace qvmono;

namespace {

const char* const kPre = "CQVMinivexCtrlr::PreCommandEx";
const char* const kSend = "CQVMinivexCtrlr::SendCommandEx";
const char* const kPost = "CQVMinivexCtrlr::PostCommandEx";
constexpr uint32_t kDeviceDescriptor = 0x222004;
constexpr uint32_t kStringDescriptor = 0x222044;

// Board commands (wIndex of request 0xB3).
enum : uint16_t {
    kInit = 0,
    kStatus = 1,
    kPosition = 2,
    kDeclarePosition = 3,
    kMove = 4,
    kDriveBusy = 5,
    kStop = 6,
    kReadCounter = 7,
    kSetCounter = 8,
    kTurret = 16,
    kMoveTurret = 17,
    kTurretBusy = 18,
    kWheel = 19,
    kMoveWheel = 20,
    // Serves both the accessory and the filter wheel check: the first sends 0 as its value, the
    // second the device number.
    kAccessoryBusy = 21,
};

// The identity as single-byte text: a character past the first 256 is '?',
// never the byte its low half happens to be (U+0131 is no '1').
std::string narrowText(std::u16string_view text) {
    // One byte per UTF-16 unit, so positions in the result match those in the identity.
    std::string narrow;
    narrow.reserve(text.size());
    for (const char16_t c : text) narrow.push_back(c < 0x100 ? static_cast<char>(c) : '?');
    return narrow;
}

}  // namespace

// The constructor already talks to the board, so the stream has to be attached before the status
// request below.
CQVMinivexCtrlr::CQVMinivexCtrlr(const qvstream& stream) : CQVUSBBoardCtrlr(stream) {
    m_strControllerName = u"Minivex";
    m_EzUsb.Attach(m_Stream);
    m_EzUsb.SetLogTarget(&m_Logger);
    // Firmware images for the EEPROM programming: a folder under the user's data.
    const std::u16string firmware = (kestrola::os::userDataFolder() / "QV_DNL").u16string() + u"/";
    AddDiagnosticVariable(&m_lFirmwarePathToken, u"Firmware Path", Variant(firmware), 0);
    for (int32_t key = 0; key < 4; ++key)
        m_mapDeviceInitialized[key] = m_mapUseSoftwareOffset[key] = 0;
    // The power-up status: a board that gives no whole answer here is not
    // in its power-up state (nothing is reported before the first command).
    m_lPowerUpStatus = 0;
    // A transfer failure must not stop the construction. The status kept here is compared later in
    // postInitStuff, where it decides whether a first initialisation applies the software offset.
    try {
        PrepareBoardRequest(1, kStatus, 0);
        uint32_t status = 0;
        if (DispatchRequest(&status) == S_OK) m_lPowerUpStatus = status;
    } catch (const _com_error&) {
        m_lPowerUpStatus = 0;
    }
    AddSupportedDeviceType(qvDevTypeMono);
    AddSupportedDeviceType(qvDevTypeFW);
}

CQVMinivexCtrlr::~CQVMinivexCtrlr() {
    // Stopped in the destructor's body, while the members and base parts that a running test could
    // use still exist.
    StopDiagnosticWorker();
}

// Does not return: it posts the error details and then throws. Callers rely on this after their
// null checks. The reset comes first so that nothing recorded for an earlier error is mixed in.
// PreCommandEx runs its work inside ComErrorStatus, while the send and post steps let the
// exception through to their caller.
void CQVMinivexCtrlr::Fail(HRESULT hr, const char* text, const char* function) {
    m_ErrHandler.Reset();
    m_ErrHandler.SetError(hr, text);
    m_ErrHandler.AddFunctionName(function);
    m_ErrHandler.SetControllerName(m_strControllerName);
    m_ErrHandler.PostErrorInfo();
    throw _com_error(hr);
}

// --- requests ------------------------------------------------------------------------

HRESULT CQVMinivexCtrlr::PrepareBoardRequest(uint8_t direction, uint16_t command,
                                             uint16_t argument) {
    // Starting from a fresh Request drops the payload and length of an earlier write. Direction 1
    // reads from the board and 0 writes to it.
    m_Request = Request{};
    m_Request.direction = direction;
    m_Request.index = command;
    m_Request.value = argument;
    m_bRequestPrepared = true;
    return S_OK;
}

// The variant's type decides how many bytes go out: an int32_t or a float gives four, an int16_t
// two. A double is refused with E_INVALIDARG, which is why callers cast positions to float first.
HRESULT CQVMinivexCtrlr::PrepareBoardWrite(uint8_t direction, uint16_t command, uint16_t argument,
                                           const Variant& value) {
    PrepareBoardRequest(direction, command, argument);
    // Copies the value's bytes as they lie in memory, without conversion.
    auto put = [&](const void* bytes, uint32_t n) {
        std::memcpy(m_Request.payload.data(), bytes, n);
        m_Request.payloadLength = n;
    };
    // Signed and unsigned types of one width share a case because only their bits are sent.
    switch (value.vt) {
        case VT_I1:
        case VT_UI1:
            put(&value.bVal, 1);
            return S_OK;
        case VT_I2:
        case VT_UI2:
            put(&value.iVal, 2);
            return S_OK;
        case VT_I4:
        case VT_UI4:
            put(&value.lVal, 4);
            return S_OK;
        case VT_R4:
            put(&value.fltVal, 4);
            return S_OK;
        default:
            // Without this the send step would find a prepared request that has no payload and
            // dispatch it.
            m_bRequestPrepared = false;
            return E_INVALIDARG;
    }
}

// Two kinds of failure leave here in different ways: a failed transfer throws, whereas a reply of
// unexpected length is returned as E_FAIL. Callers that need a number go through readNumber, which
// raises the second kind too.
HRESULT CQVMinivexCtrlr::DispatchRequest(uint32_t* answer) {
    m_Logger.Log(
        2200, "[%s]USBCMD Type:[0x%.2X], Dir:[%s], Index: [0x%.4X][%i] Value: [0x%.4X][%i] ",
        "CQVMinivexCtrlr::DispatchRequest", m_Request.request, m_Request.direction ? "IN" : "OUT",
        m_Request.index, m_Request.index, m_Request.value, m_Request.value);
    uint32_t transferred = 0;
    if (m_Request.direction == 0) {
        const HRESULT hr = m_EzUsb.VendorRequestEx(0, m_Request.request, m_Request.index,
                                                   m_Request.value, m_Request.payload.data(),
                                                   m_Request.payloadLength, &transferred);
        if (FAILED(hr)) throw _com_error(hr);
        return hr;
    }
    std::array<uint8_t, 4> reply{};
    const HRESULT hr = m_EzUsb.VendorRequestEx(1, m_Request.request, m_Request.index,
                                               m_Request.value, reply.data(), 4, &transferred);
    if (FAILED(hr)) throw _com_error(hr);
    // Without an answer pointer any reply length is accepted; the initialisation request uses
    // this.
    if (!answer) return hr;
    // Short replies are widened with zeros, low byte first: the bytes 0x34 0x12 give 0x1234. A
    // reply of 0 or 3 bytes is no number.
    switch (transferred) {
        case 1:
            *answer = reply[0];
            return hr;
        case 2:
            *answer = static_cast<uint32_t>(reply[0] | reply[1] << 8);
            return hr;
        case 4:
            std::memcpy(answer, reply.data(), 4);
            return hr;
        default:
            return E_FAIL;
    }
}

// Kept apart from DispatchRequest because a position is a four-byte float: a reply of one or two
// bytes, a valid number there, must be refused here. It sends whatever request was prepared last
// and writes `answer` only on success.
HRESULT CQVMinivexCtrlr::ReadPositionRequest(uint32_t* answer) {
    uint32_t transferred = 0;
    std::array<uint8_t, 4> reply{};
    const HRESULT hr = m_EzUsb.VendorRequestEx(1, m_Request.request, m_Request.index,
                                               m_Request.value, reply.data(), 4, &transferred);
    if (FAILED(hr)) throw _com_error(hr);
    if (transferred != 4) return E_FAIL;
    std::memcpy(answer, reply.data(), 4);
    m_Logger.Log(2200, "[MOVE ABS POS] < target = 0x%08lX\n", static_cast<unsigned long>(*answer));
    return hr;
}

// Expects a prepared read request and raises an incomplete answer under `function`, so callers
// never see a 0 that stands for a missing reply.
uint32_t CQVMinivexCtrlr::readNumber(const char* function) {
    uint32_t answer = 0;
    const HRESULT hr = DispatchRequest(&answer);
    if (FAILED(hr)) Fail(hr, "The board's answer was incomplete.", function);
    return answer;
}

// Replaces m_Request and leaves it marked as prepared; a pre step that calls this has to clear the
// mark or prepare its own request afterwards.
uint32_t CQVMinivexCtrlr::ReadBusyStatus() {
    PrepareBoardRequest(1, kStatus, 0);
    return readNumber("CQVMinivexCtrlr::DispatchRequest");
}

// The count comes back as raw bits. Callers cast it to int32_t, which makes 0xFFFFFFF6 the count
// -10.
uint32_t CQVMinivexCtrlr::ReadStepCounter(int32_t device) {
    PrepareBoardRequest(1, kReadCounter, static_cast<uint16_t>(device));
    return readNumber("CQVMinivexCtrlr::DispatchRequest");
}

void CQVMinivexCtrlr::SetStepCounter(int32_t device, int32_t steps) {
    PrepareBoardWrite(0, kSetCounter, static_cast<uint16_t>(device), Variant(steps));
    DispatchRequest();
}

// The cast to float is required: PrepareBoardWrite refuses a double, and its status is not looked
// at here.
void CQVMinivexCtrlr::SetCurrentWavelength(int32_t device, double value) {
    PrepareBoardWrite(0, kDeclarePosition, static_cast<uint16_t>(device),
                      Variant(static_cast<float>(value)));
    DispatchRequest();
}

uint32_t CQVMinivexCtrlr::ReadTurretBusy() {
    PrepareBoardRequest(1, kTurretBusy, 0);
    return readNumber("CQVMinivexCtrlr::DispatchRequest");
}

// The condition is asked before the time limit, so an idle board costs no pause and one that
// becomes idle during the last pause still counts as done. The limit is tested only between polls;
// a wait can therefore last one pause and one transfer longer.
template <class Done>
void CQVMinivexCtrlr::waitUntil(Done done, const char* function, int32_t pollMs) {
    auto& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + std::chrono::milliseconds(kBusyDeadlineMs);
    while (!done()) {
        if (clock.now() >= deadline)
            Fail(CQVMWBasedCtrl::kBusyTimeout, "The board stayed busy past its time limit.",
                 function);
        Pause(pollMs);
    }
}

void CQVMinivexCtrlr::WaitForTurretNotBusy() {
    waitUntil([&] { return ReadTurretBusy() == 0; }, "CQVMinivexCtrlr::WaitForTurretNotBusy",
              kTurretPollMs);
}

// The choice stays in force on the board for the parameter requests that follow, so it must come
// before ReadBoardParameter.
HRESULT CQVMinivexCtrlr::SelectParameterSet(uint8_t set, uint8_t second) {
    uint8_t bytes[2] = {set, second};
    // Raised, as every board transfer that fails: the parameter read or
    // written next would belong to another set.
    const HRESULT hr = m_EzUsb.VendorRequest(0, kParameterRequest, 100, 0, bytes, 2);
    if (FAILED(hr)) throw _com_error(hr);
    return hr;
}

int32_t CQVMinivexCtrlr::ReadBoardParameter(uint16_t number, bool table) {
    uint8_t reply[100] = {};
    uint32_t transferred = 0;
    // A request the board refuses is the port's failure, not a parameter of 0.
    if (const HRESULT hr = m_EzUsb.VendorRequestEx(1, kParameterRequest, number,
                                                   table ? 0x71 : 0x6F, reply, sizeof reply,
                                                   &transferred);
        FAILED(hr))
        throw _com_error(hr);
    // Stays 0 for a reply that is not 1, 2 or 4 bytes long, unlike readNumber, which raises.
    // Shorter values are not sign-extended: one byte 0xFF reads as 255.
    int32_t value = 0;
    if (transferred == 1 || transferred == 2 || transferred == 4)
        std::memcpy(&value, reply, transferred);
    return value;
}

// --- software offsets --------------------------------------------------------------

void CQVMinivexCtrlr::moveOffset(IQVSystemReqd* mono, int32_t sign) {
    // Shared by ApplyOffset (+1) and UndoOffset (-1). It changes the step counter instead of
    // moving the drive, and does nothing for a device that has no software offset in use.
    const int32_t device = ConfigLong(mono, qvDevConfigDeviceNum);
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassMono, Variant(device), qvDevTypeMono);
    if (m_mapUseSoftwareOffset[device] == 0) return;
    // The counter is read and rewritten below, so the turret must have come to rest first.
    WaitForTurretNotBusy();
    if (!converter) return;
    // The turret position is taken from the converter, not from the board. Before a turret move it
    // therefore still names the old position, and after one it must be updated before the new
    // offset is applied.
    const int32_t turret =
        HardwareInt(converter.get(), qvpCurrentTurretPosition);
    const int32_t offset = ConfigLong(mono, OffsetPropertyOf(turret));
    // The cast restores the sign of a negative count.
    const int32_t current = static_cast<int32_t>(ReadStepCounter(device));
    SetStepCounter(device, OffsetStepTarget(m_Logger,
                                            sign > 0 ? "CQVMinivexCtrlr::ApplyOffset"
                                                     : "CQVMinivexCtrlr::UndoOffset",
                                            sign, turret, device, current, offset));
}

void CQVMinivexCtrlr::ApplyOffset(IQVSystemReqd* mono) {
    // A missing device is logged and skipped, not raised, so a turret move can finish without a
    // monochromator.
    if (!mono) {
        m_Logger.Log(1, "[%s] NULL Device Sent to function. NO Offsets Applied!!!!\n",
                     "CQVMinivexCtrlr::ApplyOffset");
        return;
    }
    moveOffset(mono, +1);
}

void CQVMinivexCtrlr::UndoOffset(IQVSystemReqd* mono) {
    // A null device is passed over silently; the turret's pre step hands in whatever the search
    // gave.
    if (mono) moveOffset(mono, -1);
}

void CQVMinivexCtrlr::completeTurretMove() {
    m_bTurretMovePending = false;
    // The position is read only after the turret has stopped, so that the offset is chosen for
    // where it ended.
    WaitForTurretNotBusy();
    PrepareBoardRequest(1, kTurret, 0);
    const uint32_t turret = readNumber("CQVMinivexCtrlr::DispatchRequest");
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassMono, Variant(int32_t(0)),
                                 qvDevTypeMono);
    // Has to precede ApplyOffset, which looks up the offset by the position stored in the
    // converter. Done the other way round, it would take the old position's offset.
    if (converter)
        converter->SetHardwareProperty(qvpCurrentTurretPosition, Variant(int32_t(turret)));
    ComPtr<IQVSystemReqd> mono = ComPtr<IQVSystemReqd>::adopt(
        FindControlledDevice(qvDevClassMono, qvDevTypeMono, m_lMonoDeviceNumber));
    ApplyOffset(mono.get());
}

// --- initialisation --------------------------------------------------------------------

void CQVMinivexCtrlr::readIdentity() {
    uint8_t descriptor[512] = {};
    uint32_t transferred = 0;
    // A descriptor the board does not give is the port's failure, raised as
    // every other transfer's: no empty identity is taken for the board's.
    if (const HRESULT hr = m_EzUsb.IoControl(kDeviceDescriptor, nullptr, 0, descriptor,
                                             sizeof descriptor, &transferred);
        FAILED(hr))
        throw _com_error(hr);
    // Byte 15 of a USB device descriptor is the index of the product string, so the text requested
    // next is the board's product name.
    uint8_t request[4] = {descriptor[15], 0, 27, 0};
    uint8_t text[512] = {};
    if (const HRESULT hr = m_EzUsb.IoControl(kStringDescriptor, request, sizeof request, text,
                                             sizeof text, &transferred);
        FAILED(hr))
        throw _com_error(hr);
    std::u16string identity;
    // The first byte of a string descriptor is its whole length, the two header bytes included. A
    // length of 10 gives four characters from bytes 2 to 9; a length below 2 gives none.
    const size_t end = std::min<size_t>(text[0] >= 2 ? text[0] : 0, sizeof text);
    // Testing b + 1 drops a half character at the end: a length of 9 gives three characters.
    for (size_t b = 2; b + 1 < end; b += 2)
        identity.push_back(static_cast<char16_t>(text[b] | text[b + 1] << 8));
    m_strFirmwareVersion = identity;
    // The version: skip to the first digit (characters below '0', and above
    // '9' within the first 40), then the number with its point in any locale.
    const std::string ansi = narrowText(identity);
    // For "V1.20" the scan stops at index 1 and "1.20" is converted. From index 40 on, a letter
    // also ends the scan; a text with nothing to stop at gives version 0.
    size_t at = 0;
    while (at < ansi.size() && (ansi[at] < '0' || (at < 40 && ansi[at] > '9'))) ++at;
    m_dFirmwareVersion = at < ansi.size() ? kestrola::hw::crtAtof(std::string_view(ansi).substr(at)) : 0.0;
}

void CQVMinivexCtrlr::postInitStuff(IQVParameterList* in) {
    // Kept for completeTurretMove, which looks the monochromator up by this number.
    m_lMonoDeviceNumber = QVParamLong(in, qv_pid_device_number);
    const int32_t dev = m_lMonoDeviceNumber;
    ComPtr<IQVSystemReqd> component = ComponentOf(in);
    ComPtr<IQVMonoReqd> mono;
    // A component without the monochromator interface leaves `mono` empty and skips the turret,
    // grating and offset work.
    if (component) kestrola::com::queryInterface(component.get(), mono.put());
    if (mono) {
        m_pCmdIn->Clear();
        m_pCmdOut->Clear();
        m_pCmdIn->AddParameter(Variant(dev), qv_pid_device_number);
        m_pCmdIn->AddParameter(Variant(int32_t(2)), qv_pid_index_device_type);
        m_pCmdIn->AddParameter(Variant(int32_t(0)), qv_pid_index_device_number);
        // Runs the full command, whose post step stores the turret position in the converter.
        // ApplyOffset below depends on that value.
        ExecuteCommandExLocal(qv_std_acc_get_turret_position, m_pCmdIn.get(), m_pCmdOut.get());
        const bool useOffset = ConfigLong(component.get(), qvDevConfigUseSoftwareOffset) != 0;
        m_mapUseSoftwareOffset[dev] = 0;
        // Hands the current grating's density to the converter; prepareMove and postPosition scale
        // with it.
        auto setGrating = [&] {
            double density = 0.0;
            Variant gratings;
            mono->GetCurrentGrating(&density, gratings.put());
            ComPtr<IQVConverter> converter;
            GetControlledDeviceConverter(converter.put(), qvDevClassMono, Variant(dev),
                                         qvDevTypeMono);
            if (converter) converter->SetHardwareProperty(qvpMonoCurrentGrating, Variant(density));
        };
        // Without a software offset the grating is set at each initialisation. With one, it is set
        // only the first time or when forced.
        if (!useOffset) {
            setGrating();
        } else {
            m_mapUseSoftwareOffset[dev] = 1;
            const bool force = QVParamFlag(in, qv_pid_force_init);
            if (m_mapDeviceInitialized[dev] == 0 || force) {
                setGrating();
                // The offset may go into the step counter once only: applied again to a counter
                // that already holds it, an offset of 50 would count as 100. An unforced first
                // initialisation therefore applies it only if the status read in the constructor
                // was 0xE0; for other statuses the counter is left alone.
                if (force || (m_lPowerUpStatus == 0xE0 && m_mapDeviceInitialized[dev] == 0))
                    ApplyOffset(component.get());
                m_mapDeviceInitialized[dev] = 1;
            }
        }
    }
    // Any connected monochromator will do here, whichever device is being initialised.
    if (ComPtr<IQVSystemReqd> found =
            ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(qvDevClassMono, qvDevTypeMono, -1))) {
        // Parameter 0 is read from the set chosen here, so the two calls must stay together.
        if (const HRESULT hr = SelectParameterSet(3, 0); FAILED(hr)) throw _com_error(hr);
        const int32_t wheel = ReadBoardParameter(0, false);
        const Variant missing = Variant::missing();
        found->SetDeviceConfigProperty(qvDevConfigFWCurrentIndex, Variant(int32_t(0)), missing,
                                       missing, missing);
        // Any value other than 0 counts as an installed wheel: a parameter of 2 is stored as 1.
        found->SetDeviceConfigProperty(qvDevConfigIndexedFWInst, Variant(int32_t(wheel ? 1 : 0)),
                                       missing, missing, missing);
        ComPtr<IQVConverter> converter;
        GetControlledDeviceConverter(converter.put(), qvDevClassMono, Variant(dev), qvDevTypeMono);
        // prepareMove and postPosition convert with these units, so they depend on an
        // initialisation having run.
        if (converter)
            m_lBaseUnits = HardwareInt(converter.get(), qvpMonoBaseUnits);
    }
    const std::string identity = narrowText(m_strFirmwareVersion);
    m_Logger.Log(2200, "[%s]uKT/eKT FW[%s]", "CQVMinivexCtrlr::PostInitStuff", identity.c_str());
}

// --- moves and readings ------------------------------------------------------------------

void CQVMinivexCtrlr::prepareMove(IQVParameterList* in) {
    // Converts the requested position to base units, scales it from the base grating to the
    // current one, checks the range and prepares the move. The send step dispatches it.
    const int32_t dev = QVParamLong(in, qv_pid_device_number);
    const int32_t units = QVParamLong(in, qv_pid_units_default);
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassMono, Variant(dev), qvDevTypeMono);
    if (!converter) Fail(E_POINTER, nullptr, kPre);
    const int32_t targetUnits =
        HardwareInt(converter.get(), qvpMonoBaseUnits);
    double value = 0.0;
    // ConvertTarget returns null on success and otherwise the text that explains the refusal.
    if (const char* refusal = ConvertTarget(converter.get(), in, qv_pid_mono_abs_position, units,
                                            m_lBaseUnits, TargetKind::Wavelength, &value))
        Fail(E_INVALIDARG, refusal, kPre);
    const double base = HardwareDouble(converter.get(), qvpMonoBaseGrating);
    const double current = HardwareDouble(converter.get(), qvpMonoCurrentGrating);
    // Tested before the scaling: a base of 0 would be a division by zero, and a current density of
    // 0 would turn each target into 0.
    if (base == 0 || current == 0) Fail(E_FAIL, "Zero grating density", kPre);
    // The drive counts in terms of the base grating. With a base of 1200 and a current grating of
    // 600, a request for 500 is sent as 250.
    const double target = value * current / base;
    VariantBool inside = VARIANT_TRUE;
    // The scaled value is checked, not the requested one, because that is where the drive will go.
    converter->ValidateHardwareProperty(qvDevTypeMono, qvSubDevTypeUndefined, 0, Variant(target),
                                        static_cast<qvUnits>(targetUnits), &inside);
    if (!inside) Fail(QV_S_WAVELENGTH_OUT_OF_RANGE, "Wavelength target is out of range.", kPre);
    // Logged after the cast to float, so the log shows the value as it is sent.
    m_Logger.Log(2200, "[MOVE ABS POS] > target = %f\n",
                 static_cast<double>(static_cast<float>(target)));
    PrepareBoardWrite(0, kMove, 0, Variant(static_cast<float>(target)));
}

void CQVMinivexCtrlr::postPosition(IQVParameterList* in, IQVParameterList* out) {
    // The request was prepared in the pre step and goes out only now, so nothing may replace
    // m_Request before this read.
    uint32_t bits = 0;
    // A reply short of the four bytes of a float is no position (it would be answered as 0).
    if (const HRESULT hr = ReadPositionRequest(&bits); FAILED(hr))
        Fail(hr, "The board's answer was incomplete.", kPost);
    float p = 0.0f;
    // The four bytes are the float itself, not an integer to convert: 0x43FA0000 is 500.0.
    std::memcpy(&p, &bits, 4);
    const int32_t dev = QVParamLong(in, qv_pid_device_number);
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassMono, Variant(dev), qvDevTypeMono);
    if (!converter) Fail(E_POINTER, nullptr, kPost);
    const double base = HardwareDouble(converter.get(), qvpMonoBaseGrating);
    const double current = HardwareDouble(converter.get(), qvpMonoCurrentGrating);
    double value = 0.0;
    // The reverse of the scaling in prepareMove: 250 from the board with densities 1200 and 600 is
    // reported as 500. If either density is 0, the answer stays 0.
    if (base != 0 && current != 0)
        ConvertUnits(converter.get(), p * base / current, m_lBaseUnits,
                     QVParamLong(in, qv_pid_units_default), &value);
    // Four decimals, in the C locale.
    char text[64];
    // Going through text rounds the answer: 546.07421875 becomes 546.0742.
    std::snprintf(text, sizeof text, "%.4f", value);
    if (out) out->Clear();
    AddOutput(out, qv_pid_mono_abs_position, Variant(std::strtod(text, nullptr)));
}

void CQVMinivexCtrlr::calibrate(IQVParameterList* in) {
    // With this flag set the command succeeds without touching the board or the configuration.
    if (QVParamFlag(in, qv_pid_parameter_value)) return;
    const int32_t dev = QVParamLong(in, qv_pid_device_number);
    ComPtr<IQVConverter> converter;
    GetControlledDeviceConverter(converter.put(), qvDevClassMono, Variant(dev), qvDevTypeMono);
    ComPtr<IQVSystemReqd> mono =
        ComPtr<IQVSystemReqd>::adopt(FindControlledDevice(qvDevClassMono, qvDevTypeMono, dev));
    if (!converter || !mono) return;
    // Each turret position has an offset property of its own; the one in place now is the one
    // calibrated.
    const qvDeviceConfigProperty property = OffsetPropertyOf(
        HardwareInt(converter.get(), qvpCurrentTurretPosition));
    // Nothing is set or stored for a position that is no number or that the
    // converter cannot place (the drive would be calibrated to 0).
    const std::optional<double> position = TargetNumber(in, qv_pid_mono_abs_position);
    if (!position) Fail(E_INVALIDARG, "The calibration position is not a number.", kPre);
    const std::optional<double> base = BaseGratingPosition(
        converter.get(), *position, QVParamLong(in, qv_pid_units_default));
    if (!base) Fail(E_INVALIDARG, kUnplacedCalibration, kPre);
    const double baseValue = *base;
    const int32_t old = ConfigLong(mono.get(), property);
    // The counter is read on both sides of the declaration, since the change it causes is the
    // correction to store. No move may come between the two readings.
    const int32_t before = static_cast<int32_t>(ReadStepCounter(dev));
    SetCurrentWavelength(dev, baseValue);
    const int32_t after = static_cast<int32_t>(ReadStepCounter(dev));
    const Variant missing = Variant::missing();
    mono->SetDeviceConfigProperty(qvDevConfigUseSoftwareOffset, Variant(int32_t(1)), missing,
                                  missing, missing);
    // With an old offset of 100 and a counter going from 5000 to 5030, the new offset is 130. The
    // sum is formed in 64 bits so that it cannot wrap on the way.
    mono->SetDeviceConfigProperty(property, Variant(HeldSum(int64_t{old} + after - before)), missing, missing,
                                  missing);
    // The counter already contains the new offset. Marking the device as initialised keeps a later
    // unforced initialisation from applying it a second time.
    m_mapDeviceInitialized[dev] = m_mapUseSoftwareOffset[dev] = 1;
    // Saved last, so that the flag and the offset are stored together.
    mono->Save();
}

// --- command steps -------------------------------------------------------------------------

HRESULT CQVMinivexCtrlr::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // Cleared for each command so that a request left by an earlier one is not sent again.
    m_bRequestPrepared = false;
    auto dev = [in] { return static_cast<uint16_t>(QVParamLong(in, qv_pid_device_number)); };
    return ComErrorStatus([&]() -> HRESULT {
        switch (cmd) {
            case qv_std_init: {
                const uint32_t status = ReadBusyStatus();
                m_bRequestPrepared = false;
                // An idle board (status 0) is taken as it is, with connect status 3 and no
                // initialisation request, unless the caller forces one. Otherwise the request is
                // prepared and the connect status is 2.
                if (status == 0 && !QVParamFlag(in, qv_pid_force_init)) {
                    m_nConnectStatus = 3;
                } else {
                    m_nConnectStatus = 2;
                    PrepareBoardRequest(1, kInit, 0);
                }
                return S_OK;
            }
            case qv_std_mono_move_abs_position:
                prepareMove(in);
                return S_OK;
            case qv_std_mono_read_position:
                return PrepareBoardRequest(1, kPosition, 0);
            case qv_std_mono_busy_check:
                return PrepareBoardRequest(1, kDriveBusy, 0);
            case qv_std_mono_calibrate:
                // Does all its transfers here in the pre step; the send step has nothing left to
                // dispatch for it.
                calibrate(in);
                return S_OK;
            case qv_std_mono_stop:
                return PrepareBoardRequest(0, kStop, 0);
            case qv_std_acc_move_turret_position: {
                ComPtr<IQVSystemReqd> mono = ComPtr<IQVSystemReqd>::adopt(
                    FindControlledDevice(qvDevClassMono, qvDevTypeMono, -1));
                // Must come first for two reasons: the converter still names the old turret
                // position, whose offset is to be removed, and the counter requests made here
                // would overwrite a move already prepared.
                UndoOffset(mono.get());
                m_bTurretMovePending = true;
                return PrepareBoardWrite(0, kMoveTurret, 0,
                                         Variant(QVParamLong(in, qv_pid_index_device_position)));
            }
            case qv_std_acc_get_turret_position:
                return PrepareBoardRequest(1, kTurret, 0);
            case qv_std_acc_busy_check:
                return PrepareBoardRequest(1, kAccessoryBusy, 0);
            case qv_std_move_filterwheel:
                return PrepareBoardWrite(0, kMoveWheel, dev(),
                                         Variant(QVParamLong(in, qv_pid_index_device_position)));
            case qv_std_read_filterwheel:
                return PrepareBoardRequest(1, kWheel, dev());
            case qv_std_filterwheel_busy_check:
                return PrepareBoardRequest(1, kAccessoryBusy, dev());
            default:
                return CQVUSBBoardCtrlr::PreCommandEx(cmd, in);
        }
    });
}

HRESULT CQVMinivexCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_init: {
            if (m_bRequestPrepared) {
                // The reply is not looked at; completion is judged by the status polling below.
                DispatchRequest();
            } else {
                ReadBusyStatus();
            }
            // The identity is read only once the board reports idle.
            waitUntil([&] { return ReadBusyStatus() == 0; }, kSend);
            // After an old connect the device counts as initialised, so postInitStuff leaves the
            // grating and the offset alone unless forced.
            if (m_bOldConnect) m_mapDeviceInitialized[QVParamLong(in, qv_pid_device_number)] = 1;
            readIdentity();
            return S_OK;
        }
        case qv_std_mono_move_abs_position:
        case qv_std_mono_stop:
        case qv_std_acc_move_turret_position:
        case qv_std_move_filterwheel:
            // Nothing is dispatched unless the pre step prepared a request; a failed transfer
            // throws before the command is logged as sent.
            if (m_bRequestPrepared) DispatchRequest();
            m_Logger.Log(2200, "[%s] Sent Cmd %s", kSend, GetStdCommandName(cmd));
            return S_OK;
        case qv_std_diag_get_first_board:
        case qv_std_diag_get_next_board:
        case qv_std_diag_get_first_test:
        case qv_std_diag_get_next_test:
            // Whichever list a client asks for first, the board and its
            // tests are there to answer it.
            if (!m_bDiagnosticsReady) InitializeDiagnostics(nullptr);
            return CQVUSBBoardCtrlr::SendCommandEx(cmd, in);
        case qv_std_diag_start_test:
            return QueueBoardTest(QVParamLong(in, qv_pid_diag_board_token),
                                  QVParamLong(in, qv_pid_diag_test_token));
        case qv_std_get_firmware_version:
        case qv_std_mono_read_position:
        case qv_std_mono_busy_check:
        case qv_std_mono_calibrate:
        case qv_std_acc_get_turret_position:
        case qv_std_acc_busy_check:
        case qv_std_read_filterwheel:
        case qv_std_filterwheel_busy_check:
        case qv_std_mono_set_speed:
        case qv_std_mono_read_speed:
        case qv_std_mono_limit_status:
            // Readings wait for the post step, which dispatches the prepared request and takes its
            // answer. The speed and limit commands are accepted here without a request to the
            // board.
            return S_OK;
        default:
            return CQVUSBBoardCtrlr::SendCommandEx(cmd, in);
    }
}

HRESULT CQVMinivexCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                       IQVParameterList* out) {
    uint32_t answer = 0;
    switch (cmd) {
        case qv_std_init:
            // Runs after the send step has waited for the board and read its identity, both of
            // which it relies on.
            postInitStuff(in);
            return S_OK;
        case qv_std_get_firmware_version:
            if (out) out->Clear();
            AddOutput(out, qv_pid_firmware_version,
                      Variant(std::u16string_view(m_strFirmwareVersion)));
            return S_OK;
        case qv_std_mono_read_position:
            postPosition(in, out);
            return S_OK;
        case qv_std_mono_busy_check: {
            // This read must come first: it uses the request prepared in the pre step, which the
            // turret check replaces.
            bool busy = readNumber(kPost) != 0;
            // A turret move keeps the answer busy after the drive has stopped. With the drive at 0
            // and the turret at 1 the client still sees busy; the poll that finds both at 0
            // applies the new offset before it reports idle.
            if (!busy && m_bTurretMovePending) {
                busy = ReadTurretBusy() != 0;
                if (!busy) completeTurretMove();
            }
            AddOutput(out, qv_pid_mono_busy_status, Variant(busy));
            return S_OK;
        }
        case qv_std_acc_move_turret_position:
            // The move is not awaited here. Its completion depends on the client going on to poll
            // the monochromator's busy check.
            m_bTurretMovePending = true;
            return S_OK;
        case qv_std_acc_get_turret_position: {
            answer = readNumber(kPost);
            AddOutput(out, qv_pid_index_device_position, Variant(int32_t(answer)));
            ComPtr<IQVConverter> converter;
            GetControlledDeviceConverter(converter.put(), qvDevClassMono,
                                         Variant(QVParamLong(in, qv_pid_device_number)),
                                         qvDevTypeMono);
            // Keeps the converter in step with the board, since the offset functions read the
            // position from there.
            if (converter)
                converter->SetHardwareProperty(qvpCurrentTurretPosition, Variant(int32_t(answer)));
            return S_OK;
        }
        case qv_std_acc_busy_check:
        case qv_std_filterwheel_busy_check:
            // Any answer other than 0 is reported as busy.
            AddOutput(out, qv_pid_status, Variant(readNumber(kPost) != 0));
            return S_OK;
        case qv_std_read_filterwheel:
            answer = readNumber(kPost);
            AddOutput(out, qv_pid_index_device_position, Variant(int32_t(answer)));
            return S_OK;
        case qv_std_mono_move_abs_position:
        case qv_std_mono_calibrate:
        case qv_std_mono_stop:
        case qv_std_move_filterwheel:
        case qv_std_mono_set_speed:
        case qv_std_mono_read_speed:
        case qv_std_mono_limit_status:
            // These have no answer to return, so the output list is left as it was.
            return S_OK;
        default:
            return CQVUSBBoardCtrlr::PostCommandEx(cmd, in, out);
    }
}
