// The spectrofluorometer controller: construction and destruction, the
// request layer, the command path, initialisation and identity, and the
// data thread.

#include "hardware/QVHardware/fluorescence/glowmark_usb.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "hardware/PortLink/communications.h"
#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/QVHardware/fluorescence/fluorescence_settings.h"
#include "hardware/QVHardware/fluorescence/glowmark_params.h"
#include "hardware/QVHardware/std_commands.h"
#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "hardware/support/qv_status.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using qvglowmark::param;

namespace {

// Control codes handed to the port as its first argument. Instrument commands go out under
// kVendorOrClassRequest with the ten-byte packet that Request builds. The two descriptor codes
// serve ReadDescriptorString, and kBulkRead is used by the data thread alone, usually on a port of
// its own.
constexpr uint32_t kVendorOrClassRequest = 0x222059;
constexpr uint32_t kBulkRead = 0x22204E;
constexpr uint32_t kDeviceDescriptor = 0x222004;
constexpr uint32_t kStringDescriptor = 0x222044;
constexpr uint16_t kStringLanguage = 0x001B;

// Holds longer texts than the 512-character qvglowmark::format of the shared header. Only `param`
// is brought in from that namespace, so the plain name `format` in these functions means this one.
constexpr auto format = qvboardtests::text<1024>;

// Gives the text for an error code from the instrument's error list, or null for a code it has no
// text for. The caller must test for null before building a string from it. Code 30 is absent
// because DecodeErrorList takes it out before asking here.
const char* errorText(uint8_t code) {
    switch (code) {
        case 1: return "Mono failed to detect Coarse Home position.";
        case 2: return "Mono failed to detect Fine Home position.";
        case 5: return "Mono move request to position beyond Low Limit";
        case 6: return "Mono move request to position beyond High Limit";
        case 8: return "Filter Wheel failed to detect Home position.";
        case 9: return "Slit failed to detect Home position.";
        case 10: return "Source Mirror failed to detect Home position.";
        case 27: return "Polarizer failed to detect Home position.";
        case 28: return "Polarizer failed to detect In position.";
        case 29: return "Polarizer failed to detect Out position.";
        case 31: return "Source Mirror move request to Xenon lamp position failed.";
        case 32: return "Source Mirror move request to Flash lamp position failed.";
        case 33: return "Polarizer move request to In or Out position failed.";
        case 34: return "The High Voltage supply has a problem.";
        case 35: return "The 24V supply is too low.";
        case 36: return "The 18V supply is too low.";
        case 37: return "The 15V supply is too low.";
        case 38: return "The -15V supply is too high (magnitude is too low )";
        case 39: return "The 5V supply is too low.";
        case 40: return "The 3.3V supply is too low.";
        case 41: return "The 1.8V supply too low.";
        case 42: return "External flash detection error.";
        case 43: return "Not connected to high speed USB 2.0.";
        case 44: return "Xenon lamp fan failure.";
        case 45: return "Xenon lamp power supply fan failure.";
        default: return nullptr;
    }
}

}  // namespace

// --- construction ----------------------------------------------------------------------

namespace {
// A free function rather than a member, because its result is an argument of the base class
// constructor, which runs before any member of CQVGlowmarkUSB exists.
CQVBoardProfile glowmarkProfile() {
    CQVBoardProfile p;
    p.mainId = CQVGlowmarkUSB::kProductId;
    p.hexFile = "Glowmark4.hex";
    p.iicFile = "Glowmark4.iic";
    p.deviceName = "USB:,QVUSB_PROD_ID_GLOWMARK4,";
    p.boardTitle = "Glowmark4 Main Board";
    p.ramTestEepromBytes = {0x0000, 0x2000, 0x2100, 0x2600, 0x4000};
    return p;
}
}  // namespace

CQVGlowmarkUSB::CQVGlowmarkUSB(const qvstream& stream)
    : CQVUSBBoardSelfTest(stream, glowmarkProfile()) {
    m_strControllerName = u"Glowmark USB";
    AddSupportedDeviceType(QVSYSTEMLIBLib::qvDevTypeSCD);
    AddSupportedDeviceType(QVSYSTEMLIBLib::qvDevTypeMono);
    AddSupportedDeviceType(QVSYSTEMLIBLib::qvDevTypeFW);
    AddSupportedDeviceType(QVSYSTEMLIBLib::qvDevTypePolarizer);
    AddSupportedDeviceType(QVSYSTEMLIBLib::qvDevTypePhos);
    AddSupportedDeviceType(QVSYSTEMLIBLib::qvDevTypeLightSource);
    AddSupportedDeviceType(QVSYSTEMLIBLib::qvDevTypeSC);
    // Every pass-through call gets a bounded time-out (never "none").
    if (m_pBoardPort) m_pBoardPort->put_TimeOut(Variant(int32_t(kPortTimeoutMs)));
    // The host program's title decides the source-mode numbering: a value of
    // the settings rather than the process's own start-up text.
    std::u16string title = QVFluorescenceSetting(u"HostTitle");
    // Lower-cases only the ASCII units, so that a title such as "FerroWin" matches the lower-case
    // search text below. std::tolower is defined only for unsigned char values and EOF, so units
    // of 128 and above are passed through unchanged.
    std::transform(title.begin(), title.end(), title.begin(),
                   [](char16_t c) { return c < 128 ? char16_t(std::tolower(int(c))) : c; });
    m_bFerrowinHost = title.find(u"ferrowin") != std::u16string::npos;
}

// The order matters. The abort flag comes first so that a running WaitFor gives up, then the
// diagnostic worker stops, then the data thread is ended and joined. DataThreadProc holds a
// reference to *m_pAcqState for its whole life, so freeing the state before the join would leave
// it reading freed memory. The stop request goes out last, when the data thread can no longer use
// the ports.
CQVGlowmarkUSB::~CQVGlowmarkUSB() {
    m_bAbortWaits = true;
    StopDiagnosticWorker();
    // The thread is told to end, joined, and only then is its state freed.
    if (m_pAcqState) {
        // Aborting ends the inner read loop and terminate ends the outer one. A bulk read already
        // under way is not cut off by either flag, so the join may have to wait until that read
        // returns.
        m_pAcqState->SetAborting(true);
        m_pAcqState->SignalTerminate();
    }
    if (m_DataThread.joinable()) m_DataThread.join();
    m_pAcqState.reset();
    StopAcquisitionRequest();
}

HRESULT CQVGlowmarkUSB::Abort() {
    // The flag is set before the clock is interrupted, so a WaitFor woken from its sleep already
    // finds it. That wait polls once more and then returns E_ABORT, unless this last answer is the
    // one it was waiting for. PreCommandEx clears the flag.
    m_bAbortWaits = true;
    kestrola::os::currentClock().interrupt();
    // The next command starts with the flag cleared.
    return CQVUSBBoardSelfTest::Abort();
}

// --- records --------------------------------------------------------------------------------

void CQVGlowmarkUSB::DebugLine(std::string line) {
    // The line is passed as an argument to "%s", never as the pattern itself, so a percent sign in
    // it does no harm. Logging comes before the std::move below, which leaves the string unusable,
    // and outside the lock, which guards just the record lists.
    m_Logger.Log(1, "%s", line.c_str());
    std::lock_guard hold(m_RecordLock);
    m_DebugLines.push_back(std::move(line));
}

// Returns a copy made under the lock, since the data thread may append to the list at the same
// time. A reference would let the caller read it while it grows.
std::vector<std::string> CQVGlowmarkUSB::DebugLines() {
    std::lock_guard hold(m_RecordLock);
    return m_DebugLines;
}

std::vector<std::string> CQVGlowmarkUSB::FailureMessages() {
    std::lock_guard hold(m_RecordLock);
    return m_Failures;
}

std::vector<std::string> CQVGlowmarkUSB::FailureFunctions() {
    std::lock_guard hold(m_RecordLock);
    return m_FailureFunctions;
}

// Looks through the whole list, so a matching failure recorded before the call returns true at
// once. To wait for a new one, call ClearRecords first. The lock is released while waiting, which
// lets ReportFailure add its entry and wake this thread. False means the limit passed with no
// match.
bool CQVGlowmarkUSB::WaitForFailure(const std::string& part, std::chrono::milliseconds limit) {
    std::unique_lock hold(m_RecordLock);
    return m_RecordAdded.wait_for(hold, limit, [&] {
        for (const std::string& message : m_Failures)
            if (message.find(part) != std::string::npos) return true;
        return false;
    });
}

// Clears the failure texts and function names together under one lock, because entry i of one list
// belongs to entry i of the other.
void CQVGlowmarkUSB::ClearRecords() {
    std::lock_guard hold(m_RecordLock);
    m_DebugLines.clear();
    m_Failures.clear();
    m_FailureFunctions.clear();
}

// Reports through the controller's own m_ErrHandler, so it is for the thread that runs commands.
// The data thread calls ReportFailure with a record of its own instead.
void CQVGlowmarkUSB::ReportCommandFailure(const char* function, HRESULT code,
                                          const std::string& message) {
    ReportFailure(m_ErrHandler, function, code, message);
}

// Fills, reports and posts the given record, then logs the failure and adds it to the lists that
// tests or callers can wait on. The record itself is not locked, so two threads must not pass the
// same one; the lists are guarded by m_RecordLock.
void CQVGlowmarkUSB::ReportFailure(CQVErrHandler& record, const char* function, HRESULT code,
                                   const std::string& message) {
    // Clears what an earlier failure left in the record, since the same record is used again for
    // each report.
    record.Reset();
    record.SetFromSystemError(code, message.c_str());
    record.AddFunctionName(function);
    record.SetControllerName(m_strControllerName);
    record.Report();
    // The record goes to the caller as the thread's error information; the
    // controller's record throws when posted, but a handler that reports
    // and goes on must not be cut short by it.
    try {
        record.PostErrorInfo();
    } catch (const _com_error&) {
    }
    m_Logger.Log(1, "[%s] %s", function, message.c_str());
    {
        std::lock_guard hold(m_RecordLock);
        m_Failures.push_back(message);
        m_FailureFunctions.emplace_back(function ? function : "");
    }
    // Sent after the lock is released, so a thread woken in WaitForFailure can take the lock
    // straight away. The predicate there checks the list again, so a wake-up for some other
    // message does no harm.
    m_RecordAdded.notify_all();
}

// Turns the code left by WaitFor into a message ending: a time-out adds " - Time Out", an abort
// adds " - Aborted", and any other code is a failed read and leaves the text as it is.
HRESULT CQVGlowmarkUSB::FailWait(HRESULT hr, const std::string& message, const char* function) {
    if (hr == kQVWaitTimedOut) return Fail(hr, message + " - Time Out", function);
    if (hr == E_ABORT) return Fail(hr, message + " - Aborted", function);
    return Fail(hr, message, function);
}

// --- request layer ------------------------------------------------------------------------

HRESULT CQVGlowmarkUSB::Request(uint8_t direction, uint8_t request, uint16_t index,
                                uint16_t value, uint8_t* data, uint32_t length) {
    // Single gate for the read and write helpers below. It has three kinds of result: S_OK, the
    // port's own code when the call did not go through, and 1 when the transfer went through but
    // the USB status was not zero. Since 1 is a success code to the FAILED macro, callers must
    // compare with S_OK.
    if (!m_pBoardPort) return E_POINTER;
    // The vendor-request packet (CQVVendorRequest's layout), made in place:
    // every instrument command comes this way.
    uint8_t bytes[10] = {direction,
                         2,
                         0,
                         0,
                         request,
                         0,
                         static_cast<uint8_t>(value),
                         static_cast<uint8_t>(value >> 8),
                         static_cast<uint8_t>(index),
                         static_cast<uint8_t>(index >> 8)};
    uint32_t status = 0;
    // Stands in when the caller has no data, so the port gets a valid pointer. It is one byte
    // long, so a call with null data must pass a length of 0 or 1.
    uint8_t none = 0;
    uint8_t* buffer = data ? data : &none;
    const HRESULT hr =
        direction ? m_pBoardPort->ReadDeviceWithUsbStatus(kVendorOrClassRequest, bytes,
                                                          uint32_t(sizeof bytes), buffer, length,
                                                          &status)
                  : m_pBoardPort->WriteDeviceWithUsbStatus(kVendorOrClassRequest, bytes,
                                                           uint32_t(sizeof bytes), buffer, length,
                                                           &status);
    if (hr != S_OK) return hr;
    if (status == 0) return S_OK;
    DebugLine(format("USB Cmd Error (0x%8.8X) during [%s] - "
                     "[Request=0x%2.2X][Index=0x%4.4X][Value=0x%4.4X][Dir=0x%2.2X]",
                     status, GetStdCommandName(m_nCurrentCommand), request, index, value,
                     direction));
    return 1;
}

// The data arguments of the write helpers are sent low byte first whatever the machine's own byte
// order, because each byte is shifted out by hand. For instance, WriteRequest32 with 0x12345678
// sends 78 56 34 12.
HRESULT CQVGlowmarkUSB::WriteRequest8(uint8_t request, uint16_t index, uint16_t value,
                                      uint8_t data) {
    return Request(0, request, index, value, &data, 1);
}

HRESULT CQVGlowmarkUSB::WriteRequest16(uint8_t request, uint16_t index, uint16_t value,
                                       uint16_t data) {
    uint8_t bytes[2] = {uint8_t(data), uint8_t(data >> 8)};
    return Request(0, request, index, value, bytes, 2);
}

HRESULT CQVGlowmarkUSB::WriteRequest32(uint8_t request, uint16_t index, uint16_t value,
                                       uint32_t data) {
    uint8_t bytes[4] = {uint8_t(data), uint8_t(data >> 8), uint8_t(data >> 16),
                        uint8_t(data >> 24)};
    return Request(0, request, index, value, bytes, 4);
}

HRESULT CQVGlowmarkUSB::WriteRequestFloat(uint8_t request, uint16_t index, uint16_t value,
                                          float data) {
    uint32_t bits = 0;
    // Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000 and leaves
    // as 00 00 80 3F. A cast to uint32_t would send 1 instead.
    std::memcpy(&bits, &data, 4);
    return WriteRequest32(request, index, value, bits);
}

HRESULT CQVGlowmarkUSB::WriteRequestTriple(uint8_t request, uint16_t index, uint16_t value,
                                           uint16_t a, uint16_t b, uint16_t c) {
    // Builds the six bytes in m_Transfer, the same buffer DecodeErrorList reads into. Its former
    // contents are overwritten, so nothing in it may be counted on after this call.
    uint8_t* bytes = m_Transfer.data();
    const uint16_t words[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        bytes[2 * i] = uint8_t(words[i]);
        bytes[2 * i + 1] = uint8_t(words[i] >> 8);
    }
    return Request(0, request, index, value, bytes, 6);
}

// The read helpers set their output even when the request fails: the bytes start at zero, so the
// caller gets 0 unless the port wrote something before failing. The return code, not the value,
// tells whether the answer counts.
HRESULT CQVGlowmarkUSB::ReadRequest8(uint8_t request, uint16_t index, uint16_t value,
                                     uint8_t* data) {
    *data = 0;
    return Request(1, request, index, value, data, 1);
}

HRESULT CQVGlowmarkUSB::ReadRequest16(uint8_t request, uint16_t index, uint16_t value,
                                      uint16_t* data) {
    uint8_t bytes[2] = {};
    const HRESULT hr = Request(1, request, index, value, bytes, 2);
    *data = uint16_t(bytes[0] | (bytes[1] << 8));
    return hr;
}

HRESULT CQVGlowmarkUSB::ReadRequest32(uint8_t request, uint16_t index, uint16_t value,
                                      uint32_t* data) {
    uint8_t bytes[4] = {};
    const HRESULT hr = Request(1, request, index, value, bytes, 4);
    *data = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
            (uint32_t(bytes[3]) << 24);
    return hr;
}

HRESULT CQVGlowmarkUSB::ReadRequestFloat(uint8_t request, uint16_t index, uint16_t value,
                                         float* data) {
    uint32_t bits = 0;
    const HRESULT hr = ReadRequest32(request, index, value, &bits);
    std::memcpy(data, &bits, 4);
    return hr;
}

HRESULT CQVGlowmarkUSB::StopAcquisitionRequest() { return WriteRequest8(kAcquisition, 0x02, 0, 0); }

// Polls until `done` accepts an answer, and returns true only then. On false, *hr says why: the
// read's own code, E_ABORT or kQVWaitTimedOut. There is always at least one read, even with a
// limit of zero, and an accepted answer wins over an abort or a deadline that falls in the same
// pass.
bool CQVGlowmarkUSB::WaitFor(const std::function<HRESULT(uint16_t*)>& read,
                             const std::function<bool(uint16_t)>& done,
                             std::chrono::milliseconds limit, const char* traceText, HRESULT* hr,
                             uint16_t* last) {
    auto& clock = kestrola::os::currentClock();
    const auto deadline = clock.now() + limit;
    for (int32_t polls = 1;; ++polls) {
        uint16_t answer = 0;
        *hr = read(&answer);
        // Stored before the error check, so the caller sees the final answer on every way out.
        // Initialize uses it to look at further bits of the answer that ended the wait.
        if (last) *last = answer;
        if (*hr != S_OK) return false;
        if (done(answer)) return true;
        if (m_bAbortWaits) {
            *hr = E_ABORT;
            return false;
        }
        if (clock.now() >= deadline) {
            *hr = kQVWaitTimedOut;
            return false;
        }
        // The text is used as a pattern and must hold exactly one %s, which takes the function
        // name. Null turns the trace off.
        if (traceText && polls % 250 == 0)
            m_Logger.Log(3400, traceText, "CQVGlowmarkUSB::PostCommandEx");
        // Passing the abort flag lets the sleep end early when Abort interrupts the clock, in
        // place of running its full 10 ms.
        clock.sleepFor(std::chrono::milliseconds(10), &m_bAbortWaits);
    }
}

// --- command path ----------------------------------------------------------------------------

HRESULT CQVGlowmarkUSB::PreCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    // Kept so that Request can name the running command when the instrument answers with an error
    // status.
    m_nCurrentCommand = cmd;
    m_bAbortWaits = false;
    if (cmd != qv_std_init) {
        CQVUSBBoardSelfTest::PreCommandEx(cmd, in);
        return S_OK;
    }
    std::u16string product;
    // "Plus" counts only from the second character on, so a product text that begins with it does
    // not match. A failed read is reported but does not stop the initialisation; m_bPlusModel then
    // keeps its value. Initialize uses the flag later to decide on SetMonoLayout.
    if (ReadDescriptorString(15, &product, "CQVGlowmarkUSB::PreCommandEx") == S_OK &&
        product.size() > 1 && product.find(u"Plus", 1) != std::u16string::npos)
        m_bPlusModel = true;
    return S_OK;
}

HRESULT CQVGlowmarkUSB::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    m_nCurrentCommand = cmd;
    // For qv_std_init nothing is sent in this phase: the whole sequence runs from PostCommandEx
    // through Initialize.
    if (cmd != qv_std_init) CQVUSBBoardSelfTest::SendCommandEx(cmd, in);
    return S_OK;
}

HRESULT CQVGlowmarkUSB::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                      IQVParameterList* out) {
    m_nCurrentCommand = cmd;
    HRESULT hr = S_OK;
    switch (cmd) {
        case qv_std_init: return Initialize(in);
        case qv_std_get_firmware_version: return ReadFirmwareVersion(out);
        case qv_std_device_get_serial_number: return GetSerialNumber(out);
        default: break;
    }
    // Each group returns true when the command is its own and leaves the result in hr. The ||
    // chain stops at the first taker, so the later groups never see a command that an earlier one
    // has handled. A command nobody takes is noted and passed to the base class, and the answer is
    // then S_OK.
    if (DetectorCommand(cmd, in, out, &hr) || PhosphorescenceCommand(cmd, in, out, &hr) ||
        MonoCommand(cmd, in, out, &hr) || AccessoryCommand(cmd, in, out, &hr) ||
        TriggerCommand(cmd, in, &hr))
        return hr;
    DebugLine(std::string("UNHANDLED COMMAND: ") + GetStdCommandName(cmd));
    CQVUSBBoardSelfTest::PostCommandEx(cmd, in, out);
    return S_OK;
}

// --- identity --------------------------------------------------------------------------------

HRESULT CQVGlowmarkUSB::ReadDescriptorString(int which, std::u16string* text,
                                             const char* function) {
    if (!m_pBoardPort) return E_POINTER;
    std::vector<uint8_t> buffer(512, 0);
    if (FAILED(m_pBoardPort->ReadDevice(kDeviceDescriptor, nullptr, 0, buffer.data(),
                                        uint32_t(buffer.size())))) {
        Fail(S_OK, "Command Failed: Get USB Device Desciptor", function);
        return E_FAIL;
    }
    const uint8_t index = buffer[which];
    // Index 0 names no string (string descriptor 0 is the language table).
    if (index == 0) {
        Fail(S_OK, "Command Failed: Get USB String Desciptor", function);
        return E_FAIL;
    }
    // The instrument's strings are asked for in its language 0x001B.
    uint8_t request[4] = {index, 0, uint8_t(kStringLanguage), uint8_t(kStringLanguage >> 8)};
    // Wipes the device descriptor out of the shared buffer, so that a short string answer ends in
    // zeros and not in leftover bytes.
    std::fill(buffer.begin(), buffer.end(), 0);
    if (FAILED(m_pBoardPort->ReadDevice(kStringDescriptor, request, 4, buffer.data(),
                                        uint32_t(buffer.size())))) {
        Fail(S_OK, "Command Failed: Get USB String Desciptor", function);
        return E_FAIL;
    }
    // Byte 0 of a string descriptor is its total length and byte 1 its type, so the text starts at
    // byte 2. A length of 10 gives end = 10 and four UTF-16 units, from bytes 2 to 9. A length
    // below 2 cannot be right, so the whole buffer is scanned up to the first zero unit instead.
    const size_t end = std::min<size_t>(buffer[0] >= 2 ? buffer[0] : buffer.size(), buffer.size());
    text->clear();
    for (size_t b = 2; b + 1 < end; b += 2) {
        const char16_t unit = char16_t(buffer[b] | (buffer[b + 1] << 8));
        if (!unit) break;
        text->push_back(unit);
    }
    return S_OK;
}

bool CQVGlowmarkUSB::ParseFirmwareVersion(const std::u16string& product, double* version) {
    for (size_t at = 0; at < product.size(); ++at) {
        const char16_t c = product[at];
        if ((c >= u'0' && c <= u'9') || (at >= 40 && c >= u'0')) {
            std::string rest;
            // Copies from the first digit up to the first non-ASCII unit, and strtod then takes
            // the longest number at the front. For a text "Abc 2.10 x" the copy is "2.10 x" and
            // the version 2.1. When no start is found, *version is left alone and the result is
            // false.
            for (size_t i = at; i < product.size() && product[i] < 128; ++i)
                rest.push_back(char(product[i]));
            *version = std::strtod(rest.c_str(), nullptr);
            return true;
        }
    }
    return false;
}

HRESULT CQVGlowmarkUSB::ReadFirmwareVersion(IQVParameterList* out) {
    std::u16string product;
    // A failed read still answers S_OK, as ReadDescriptorString has already reported it. `out` and
    // the stored version then stay as they were.
    if (ReadDescriptorString(15, &product) != S_OK) return S_OK;
    m_strProduct = product;
    double version = 0;
    if (ParseFirmwareVersion(product, &version)) {
        m_dFirmware = version;
        m_dFirmwareVersion = version;
    }
    m_strFirmwareVersion = product;
    // `out` may be null: Initialize calls this just to refresh the stored version.
    if (out) {
        out->Clear();
        out->AddParameter(Variant(product), qv_pid_firmware_version);
    }
    return S_OK;
}

HRESULT CQVGlowmarkUSB::GetSerialNumber(IQVParameterList* out) {
    std::u16string serial;
    if (ReadDescriptorString(16, &serial) != S_OK) return S_OK;
    SetSerialNumber(serial);
    if (out) {
        out->Clear();
        out->AddParameter(Variant(serial), qv_pid_parameter_value);
    }
    return S_OK;
}

// --- initialisation ---------------------------------------------------------------------------

void CQVGlowmarkUSB::PushSerialNumber(IQVParameterList* in) {
    Variant component = param(in, qv_pid_component_interface_ptr);
    if (component.vt != VT_UNKNOWN && component.vt != VT_DISPATCH) return;
    if (!component.punkVal) return;
    ComPtr<IQVSystemReqd> device;
    if (FAILED(kestrola::com::queryInterface(component.punkVal, device.put())) || !device) return;
    Variant stored;
    device->GetDeviceConfigProperty(QVSYSTEMLIBLib::qvDevConfigSerialNum, stored.put());
    std::u16string text;
    // Property and file are written only when the stored number differs or is not a text, so
    // repeated initialisations do not save the device again and again.
    if (stored.vt == VT_BSTR && SUCCEEDED(stored.toText(&text)) && text == CQVControllerBase::GetSerialNumber())
        return;
    // The base class name is spelled out because this class's own
    // GetSerialNumber(IQVParameterList*) hides the base function without arguments.
    device->SetDeviceConfigProperty(QVSYSTEMLIBLib::qvDevConfigSerialNum,
                                    Variant(CQVControllerBase::GetSerialNumber()), Variant::missing(),
                                    Variant::missing(), Variant::missing());
    device->Save();
}

// Reads records of a 16-bit token, a 32-bit value, both low byte first, and a zero-ended name. The
// bytes 05 00 0A 00 00 00 78 31 00 give token 5, value 10 and name "x1", and use nine bytes. The
// list carries no count: it ends at a negative token, a repeated one, or fewer than six bytes
// left. Both maps get the same keys.
void CQVGlowmarkUSB::ParseGainList(const uint8_t* list, size_t size,
                                   std::map<int16_t, std::u16string>* names,
                                   std::map<int16_t, double>* values) {
    size_t at = 0;
    while (at + 6 <= size) {
        const int16_t token = int16_t(list[at] | (list[at + 1] << 8));
        if (token < 0 || names->count(token)) break;
        uint32_t raw = uint32_t(list[at + 2]) | (uint32_t(list[at + 3]) << 8) |
                       (uint32_t(list[at + 4]) << 16) | (uint32_t(list[at + 5]) << 24);
        at += 6;
        std::u16string name;
        while (at < size && list[at]) name.push_back(char16_t(list[at++]));
        if (at >= size) break;  // a name without its end: the list stops
        ++at;
        (*names)[token] = name;
        values->emplace(token, double(raw));
    }
}

void CQVGlowmarkUSB::ReadGainLists() {
    for (int c = 0; c < 3; ++c) {
        // Emptied before the read, so a channel whose request fails ends up with no gains rather
        // than those of an earlier read.
        m_GainNames[c].clear();
        m_GainValues[c].clear();
        m_bGainCursorSet[c] = false;
        std::array<uint8_t, 1024> list{};
        if (Request(1, kAcquisition, 0x0A, uint16_t(c), list.data(), uint32_t(list.size())) ==
            S_OK)
            ParseGainList(list.data(), list.size(), &m_GainNames[c], &m_GainValues[c]);
    }
}

void CQVGlowmarkUSB::SetStdInitValues(uint8_t device) {
    const char* function = "CQVGlowmarkUSB::SetStdInitValues";
    // The acquisition state takes a value only after the instrument has accepted it, so the two do
    // not drift apart when a request fails. A failure is reported and the next setting is still
    // tried.
    if (WriteRequest16(kAcquisition, 0x05, 0, 1) == S_OK)
        m_pAcqState->SetTotalFrames(1);
    else
        Fail(1, "Command Failed: Acquisition Set Total Frames to Complete", function);
    const uint32_t interval = m_pAcqState->GetInterval();
    // Picks the transfer count from the interval: 1 from 100000 up, 8 from 10000, 16 from 1000,
    // and 1 below that. An interval of 20000 gives 8 and one of 5000 gives 16. The tests run from
    // the largest limit down, so their order matters.
    const uint32_t transfer = interval >= 100000 ? 1 : interval >= 10000 ? 8 : interval >= 1000 ? 16 : 1;
    if (WriteRequest32(kAcquisition, 0x07, device, transfer) == S_OK)
        m_pAcqState->SetTransferCount(transfer);
    else
        Fail(1, "Command Failed: Acquisition Set Frame Transfer Count", function);
}

// Turns the instrument's error list into text, one line per entry, and gives the number of entries
// in *count. When the list cannot be read or its header is wrong, *count is 1 so that the caller
// still treats it as an error to show.
std::string CQVGlowmarkUSB::DecodeErrorList(int32_t* count) {
    // Clears bytes left by earlier transfers, so that the header test below judges only what this
    // request brought.
    m_Transfer.fill(0);
    if (Request(1, kSystem, 0x83, 0, m_Transfer.data(), uint32_t(m_Transfer.size())) != S_OK) {
        *count = 1;
        return "Command Failed: Get Error List Buffer\n";
    }
    if (m_Transfer[0] != 0xAA) {
        *count = 1;
        return "Error List Buffer Header (Byte 0) is incorrect:\n" +
               format("Expected 0x%2.2X, Received 0x%2.2X.", 0xAA, m_Transfer[0]);
    }
    const int32_t n = m_Transfer[1];
    *count = n;
    if (n == 0) return "No Errors have occurred.\n";
    // The bound also limits the loop below: 31 entries of two bytes after the two header bytes end
    // at byte 63.
    if (n >= 32)
        return "Error List Header (Byte 1) is incorrect:\n" +
               format("Error count (0x%2.2X) exceeds maximum error count (0x%2.2X).\n", n, 31);
    std::string text;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t code = m_Transfer[2 + 2 * i];
        const uint8_t device = m_Transfer[3 + 2 * i];
        // Code 30 sets a flag and adds no text, yet it stays in *count. For AA 02 1E 00 08 01 the
        // count is 2, the flag is set and the text is "Dev 1: Filter Wheel failed to detect Home
        // position."
        if (code == 30) {
            m_bHomeFailure = true;
            continue;
        }
        const char* message = errorText(code);
        const std::string line =
            message ? std::string(message) : format("Unknown Error Code - 0x%2.2X.", code);
        text += format("Dev %d: %s\n", device, line.c_str());
    }
    return text;
}

HRESULT CQVGlowmarkUSB::Initialize(IQVParameterList* in) {
    PushSerialNumber(in);
    const uint8_t device = uint8_t(GetParameterAsLong(in, qv_pid_device_number));
    // The state doubles as the mark that the thread is running, so thread and operating modes are
    // set up once. SetStdInitValues below uses the state without a test and relies on this block
    // having made it.
    if (!m_pAcqState) {
        BuildOperatingModeList();
        StartDataThread();
        if (!m_DataThread.joinable()) {
            // Without its thread the acquisition state serves nobody; the
            // next initialisation starts both again.
            m_pAcqState.reset();
            return Fail(1, "Failed to Initialization and Start Data Acquisition Thread");
        }
    }
    SetStdInitValues(device);
    if (!m_bTriggersBuilt) {
        ReadGainLists();
        ClearTriggerLists();
        BuildTriggerList(0);
        BuildTriggerList(8);
        m_bTriggersBuilt = true;
    }
    if (!m_bGratingsRead) PopulateGratingInfo();
    SendRequest(kAcquisition, 0x02, device);

    uint16_t status = 0;
    HRESULT hr = ReadRequest16(kSystem, 0x81, device, &status);
    if (hr != S_OK) return Fail(hr, "Command Failed: System Get Initialization Status");
    // Any true value forces: VARIANT_TRUE or a client's C-style 1.
    const bool force = qvglowmark::paramBool(in, qv_pid_force_init);
    // Bit 0 of the status means already initialised and bit 1 ready to initialise. With status 3
    // and no force, the call ends here without moving any hardware; with force, the wait below
    // succeeds on its first poll if bit 1 is still set.
    if ((status & 1) && !force) {
        CheckSouceMode();
        m_Logger.Log(3400, "[%s] Glowmark already Initialized", "CQVGlowmarkUSB::PostCommandEx");
        SetConnectStatus(3);
        if (m_bPlusModel && m_nLayoutPosition == -1) SetMonoLayout(-1);
        return S_OK;
    }
    auto read81 = [&](uint16_t* v) { return ReadRequest16(kSystem, 0x81, device, v); };
    if (!WaitFor(read81, [](uint16_t v) { return (v & 2) != 0; }, m_InitLimit,
                 "[%s] Waited 5 Seconds for Ready To Initialize...", &hr))
        return FailWait(hr, "Command Failed: System Get Initialization Status");
    SetConnectStatus(2);
    // Emptied before the start, so that errors found afterwards belong to this run. A failure here
    // is reported but does not stop the initialisation.
    if (SendRequest(kSystem, 0x84, 0) != S_OK)
        Fail(1, "Command Failed: Clear Initialization Error Log");
    // DecodeErrorList only ever sets this flag, so it has to be cleared before each run.
    m_bHomeFailure = false;
    uint8_t started = 0;
    // Although a read, this request starts the initialisation, and bit 0 of the answer confirms
    // it. An S_OK transfer without that bit counts as E_FAIL.
    hr = ReadRequest8(kSystem, 0x80, device, &started);
    if (hr != S_OK || !(started & 1)) {
        Fail(hr == S_OK ? E_FAIL : hr, "Command Failed: System Start Initialization");
        return hr == S_OK ? E_FAIL : hr;
    }
    uint16_t busy = 0;
    // Bit 0 stays set while the instrument works, and `busy` keeps the last answer for the error
    // bit 0x10. So 0x11 means still working, while 0x10 means finished with errors and leads to
    // the list below.
    if (!WaitFor(ByteRead(kSystem, 0x82, device), [](uint16_t v) { return (v & 1) == 0; }, m_InitLimit,
                 "[%s] Waited 5 Seconds for Initialization to Complete...", &hr, &busy)) {
        FailWait(hr, "Command Failed: System Get Initialization Busy");
        return hr == S_OK || hr == 1 ? HRESULT(1) : hr;
    }
    if (busy & 0x10) {
        int32_t count = 0;
        const std::string list = DecodeErrorList(&count);
        // A lone code 30 raises no prompt: the count is 1 with the flag set, and the
        // initialisation goes on. Any other entry does, either beside code 30 (count 2) or alone
        // with the flag clear. An unreadable list also lands here, as its count is 1.
        if ((count > 1 && m_bHomeFailure) || (count > 0 && !m_bHomeFailure)) {
            const std::string text =
                "Warning: The following Initialization Errors have occured:\n\n" + list;
            QVErrorPrompt().Ask({kestrola::os::cp1252ToUtf16(text), u"Initialization Errors",
                                 MB_OK | MB_ICONEXCLAMATION});
            return E_FAIL;
        }
    }
    CheckSouceMode();
    uint8_t ready = 0;
    ReadRequest8(kAcquisition, 0x1A, 0, &ready);
    m_bReadyRead = true;
    m_bSampleChangerInitBySystem = true;
    ReadFirmwareVersion(nullptr);
    if (m_bPlusModel && m_nLayoutPosition == -1) SetMonoLayout(-1);
    std::string missing;
    const char* const texts[2] = {"Excitation Polarizer was not detected in instrument.\n",
                                  "Emission Polarizer was not detected in instrument.\n"};
    for (int p = 0; p < 2; ++p) {
        IQVConverter* converter = nullptr;
        GetControlledDeviceConverter(&converter, QVSYSTEMLIBLib::qvDevClassAccessory,
                                     Variant(int32_t(p)), QVSYSTEMLIBLib::qvDevTypePolarizer);
        // Only polarizers configured in the system are checked, so an instrument set up without
        // them gives no warning. The converter is needed just as proof that one exists, and its
        // reference is given back at once.
        if (!converter) continue;
        converter->Release();
        uint8_t present = 0;
        // `present` stays 0 when the request fails, so a polarizer that cannot be asked is listed
        // as not detected.
        ReadRequest8(kPolarizer, 0x0B, uint16_t(p), &present);
        if (present != 1) missing += texts[p];
    }
    if (!missing.empty())
        QVErrorPrompt().Ask({kestrola::os::cp1252ToUtf16(missing),
                             u"Polarizer Hardware Detection Error", MB_OK | MB_ICONEXCLAMATION});
    return S_OK;
}

// --- data thread ------------------------------------------------------------------------------

void CQVGlowmarkUSB::StartDataThread() {
    // State and read port must both be in place before the launch at the end, because
    // DataThreadProc dereferences the state first thing and uses the port without a lock.
    m_pAcqState = std::make_unique<CQVGlowmarkAcqState>();
    // The bulk reads go through a port of their own, so a read that waits
    // for frames never holds up the command requests.
    if (!m_strDeviceName.empty()) {
        auto port = kestrola::com::makeObject<kestrola::hw::CICommunications>();
        if (SUCCEEDED(port->Create(Variant(kestrola::os::cp1252ToUtf16(m_strDeviceName)))))
            m_pReadPort = port;
    }
    // With no device name, or when the second port cannot be opened, the bulk reads share the
    // command port. The time-out set next then applies to that shared port.
    if (!m_pReadPort) m_pReadPort = m_pBoardPort;
    if (m_pReadPort) m_pReadPort->put_TimeOut(Variant(int32_t(kPortTimeoutMs)));
    // A thread the system refuses leaves none: the caller sees that.
    try {
        LaunchDataThread([this] { DataThreadProc(); });
    } catch (const std::system_error& error) {
        DebugLine(format("The data thread could not be started: %s", error.what()));
    }
}

void CQVGlowmarkUSB::LaunchDataThread(std::function<void()> body) {
    // If std::thread throws, the assignment never happens and m_DataThread stays not joinable,
    // which is what Initialize tests. Assigning over a thread that is still joinable would end the
    // process, so this may run only when none is active.
    m_DataThread = std::thread(std::move(body));
}

// Body of the data thread. The outer loop waits for a start signal and the inner one reads frames
// until the total is reached, an abort is asked for, or a read fails. One thread thus serves every
// acquisition until terminate is signalled.
void CQVGlowmarkUSB::DataThreadProc() {
    CQVGlowmarkAcqState& state = *m_pAcqState;
    // The controller's error record belongs to the thread running commands,
    // which may be filling it at the same moment: this thread tells its
    // failures through a record of its own (posted, never thrown).
    CQVErrHandler record(1, &m_Logger);
    while (!state.Terminated()) {
        // The bounded wait lets the loop look at Terminated again even when no acquisition is ever
        // started, so the destructor's join can finish.
        if (!state.WaitForStart(100)) continue;
        // Drops an abort left from the previous run, including the one set below after a failed
        // read. Otherwise the new acquisition would stop after its first read.
        state.SetAborting(false);
        for (;;) {
            uint8_t pipe[4] = {0, 0, 0, 0};
            uint32_t read = 0;
            HRESULT result = S_OK;
            // Preset to a failure, so that a missing port takes the error path below instead of
            // looping without reading.
            HRESULT hr = E_POINTER;
            if (m_pReadPort)
                hr = m_pReadPort->ReadDeviceWithResult(kBulkRead, pipe, 4, state.TransferBuffer(),
                                                       uint32_t(state.TransferBytes()), &read,
                                                       &result);
            // The port's wait ran out before a frame came (a long integration
            // or interval): a read that brought what it brought, and the
            // next read waits on for the rest.
            if (hr == S_OK && result == QVStatusFromSystemError(ETIMEDOUT)) result = S_OK;
            if (FAILED(hr) || FAILED(result)) {
                // A read the port could not do ends this acquisition with an
                // error; the controller stays usable.
                DebugLine(format("Bulk read failed (0x%8.8X): acquisition stopped",
                                 uint32_t(FAILED(hr) ? hr : result)));
                state.SetAborting(true);
                ReportFailure(record, "CQVGlowmarkUSB::DataThreadProc", FAILED(hr) ? hr : result,
                              "Command Failed: Acquisition Bulk Read");
                break;
            }
            if (read > 0) {
                if (state.StoreRecords(read)) {
                    DebugLine("########### OVERFLOW ###########\n");
                    uint8_t zero = 0;
                    CQVVendorRequest packet{0, kAcquisition, 0, 0x02};
                    auto bytes = packet.Packet();
                    m_pBoardPort->WriteDevice(kVendorOrClassRequest, bytes.data(),
                                              uint32_t(bytes.size()), &zero, 1);
                }
            } else {
                DebugLine("ReadDeviceWithResult() Returned: BytesRead = 0\n");
            }
            // Checked after each read and before the abort flag, since the destructor sets both:
            // the thread then leaves altogether and does not go back to wait for another start.
            if (state.Terminated()) return;
            if (state.GetAborting()) {
                DebugLine("!!!!! params->GetAbortingFlag() == true !!!!!\n");
                break;
            }
            // Compared with >= because one read can bring several frames and carry the count past
            // the total.
            if (state.GetReceived() >= state.GetTotalFrames()) break;
        }
    }
}

// --- registration ---------------------------------------------------------------------------------

int32_t CQVGlowmarkUSB::BuildOperatingModeList() {
    // Each mode is appended under its id, and the record carries the same id again along with a
    // display name and its value as a Variant. The id must be the same in both places when a mode
    // is added.
    auto make = [](int32_t id, const char16_t* name, bool value) {
        auto record = std::make_unique<CQVOperatingModeInfo>();
        record->id = id;
        record->name = name;
        record->value = Variant(value);
        return record;
    };
    AppendOperatingMode(QVSYSTEMLIBLib::qvDevOpModeAcqHWTimeBased,
                        make(QVSYSTEMLIBLib::qvDevOpModeAcqHWTimeBased, u"HW Time Based", false));
    AppendOperatingMode(QVSYSTEMLIBLib::qvDevOpModeAcqAllowIntermediateRead,
                        make(QVSYSTEMLIBLib::qvDevOpModeAcqAllowIntermediateRead,
                             u"HW Allow Intermediate Read", true));
    return 0;
}
