/*
 * Sends commands to a Quadrel USB board, reads its replies and turns its status and error codes
 * into text. The Board helpers all end in single(), which fills the shared ten-byte request block,
 * runs the transfer, checks the USB status and then asks the board for its last error. What those
 * checks find goes into the error record, while noteTransfer keeps the first failure until
 * SetCurrentCommand starts the next phase. Block reads go through a pass-through packet instead
 * and leave their bytes in m_abReply, so a caller must use them before the next block read
 * overwrites them.
 */
#include "hardware/QVHardware/mono/quadrel_usb_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "hardware/PortLink/device_comm_dev.h"
#include "hardware/QVHardware/diagnostics/board_test_common.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"

namespace {

constexpr uint32_t kVendorOrClassRequest = 0x222059;
constexpr HRESULT kUsbError = static_cast<HRESULT>(0x80040206);

// Gives null for a code outside the table, so that DescribeLastError can print the number instead.
const char* lastErrorText(uint8_t code) {
    static const std::map<uint8_t, const char*> texts = {
        {1, "No mono available for commands"},
        {2, "No turret available for commands"},
        {3, "No slit available for commands"},
        {4, "No polarizer available for commands"},
        {5, "No indexed device available for commands"},
        {6, "No mirror available for commands"},
        {7, "No shutter available for commands"},
        {8, "Mono busy"},
        {9, "Turret busy"},
        {10, "Slit busy"},
        {11, "Polarizer busy"},
        {12, "Polarizer is in 'out' position"},
        {13, "Index device busy"},
        {14, "Mirror busy"},
        {15, "Initialization process busy"},
        {16, "Wavelength specified is not valid with current grating"},
        {17, "Step position is out of range"},
        {18, "Diffraction order is out of range"},
        {19, "Offset step position is out of range"},
        {20, "Turret position is out of range or lacks a grating"},
        {21, "Slit position is out of range"},
        {22, "Polarizer position is out of range"},
        {23, "Indexed device position is out of range"},
        {24, "First config record is 0 length"},
        {25, "Config record has bad length"},
        {26, "Config record has bad checksum"},
        {27, "Received an unrecognized command"},
        {28, "Command not allowed while uninitialized"},
        {29, "Not enough data sent"},
        {30, "Command to mirror that does not exist"},
        {31, "Command to mirror while it is moving"},
        {32, "Filter wheel position out of range"},
        {33, "Not enough data read"},
        {34, "Trying to read too much data"},
        {35, "Invalid mirror power"},
        {36, "The object assigned to he LIN address is invalid"},
        {37, "Mono drive failed finding the coarse position"},
        {38, "Mono drive failed finding the fine position"},
        {39, "Turret failed to detect the current position"},
        {40, "Slit homing initialization error"},
        {41, "The attempted eeprom write would have exceeded eeprom end"},
        {42, "An error was encountered during the turret flip"},
        {129, "Received a command while uninitialized"},
        {130, "Satellite address-ID invalid"},
        {131, "Read filter wheel position while busy"},
        {132, "Command not recognized"},
        {133, "Invalid filter wheel position"},
        {134, "Slit not ready to be moved"},
        {135, "Invalid slit location"},
        {136, "Slit not ready to be read"},
        {137, "Mono not ready to be read"},
        {138, "Mono not ready to move"},
        {139, "Mono not ready to cal"},
        {140, "Invalid turret pos"},
        {141, "Turret not ready"},
        {142, "The configuration header not 0x55"},
        {143, "Invalid header length"},
        {144, "Configuration write failed"},
        {145, "Tried to read cfg while cfg is busy"},
        {146, "Tried to write cfg while cfg is busy"},
        {147, "Record checksum verification failed"},
        {148, "Grating variable out of range"},
        {149, "Invalid configuration header(0x55)"},
        {150, "USB command wrong length"},
        {151, "Target mirror not detected"},
        {152, "Invalid layout specified"},
        {153, "EEPROM address is out of range"},
        {154, "USB command received while the LIN bus is busy"},
        {155, "Not enough command parameters"},
        {156, "Invalid LIN bus command"},
        {157, "LIN Bus not ready"},
        {158, "Configuration exceeds the maximum possible length"},
        {159, "Unique ID does not have a matching LIN ID"},
        {160, "A LIN communication timeout occurred during configuration activity"},
    };
    const auto it = texts.find(code);
    return it == texts.end() ? nullptr : it->second;
}

const char* deviceName(uint8_t id) {
    static const char* const names[] = {"Mono",
                                        "Turret",
                                        "Slit Entrance Axial",
                                        "Slit Entrance Lateral",
                                        "Slit Exit Axial",
                                        "Slit Exit Lateral",
                                        "Mirror",
                                        "Shutter"};
    // The bound must follow the table's length. The id is unsigned, so no lower check is needed.
    return id < 8 ? names[id] : "Unknown";
}

// Codes 0 to 5 index the table directly, so the order of the texts is part of the packet format.
const char* packetErrorText(uint8_t code) {
    static const char* const texts[] = {
        "No Error",          "Course sensor not found", "Fine sensor not found",
        "Turret read error", "Slit homing error",       "Mirror homing error"};
    return code < 6 ? texts[code] : "Unknown Error Code";
}

constexpr auto format = qvboardtests::text<512>;

}  // namespace

CQVQuadrelUSBCtrlr::CQVQuadrelUSBCtrlr(const qvstream& stream, uint32_t model)
    : CQVUSBBoardCtrlr(stream), m_nModel(std::min<uint32_t>(model, 3)) {
    m_strControllerName = u"Quadrel USB";
    m_EzUsb.Attach(m_Stream);
    m_EzUsb.SetLogTarget(&m_Logger);
    AddSupportedDeviceType(QVSYSTEMLIBLib::qvDevTypeMono);
    AddSupportedDeviceType(QVSYSTEMLIBLib::qvDevTypeFW);
    // Model 1 has one grating position in place of the default three.
    if (m_nModel == 1) m_nGratingPositions = 1;
    // One row per slot, the installed property first and the type property second: slot 0 gets 11
    // and 15, slot 4 gets 43 and 19. The loop runs over m_Slits, so the table needs as many rows
    // as that array has slots.
    static const int32_t properties[6][2] = {{11, 15}, {13, 17}, {12, 16},
                                             {14, 18}, {43, 19}, {44, 20}};
    for (size_t slot = 0; slot < m_Slits.size(); ++slot) {
        m_Slits[slot].installedProperty = properties[slot][0];
        m_Slits[slot].typeProperty = properties[slot][1];
    }
}

CQVQuadrelUSBCtrlr::~CQVQuadrelUSBCtrlr() = default;

std::string CQVQuadrelUSBCtrlr::where() const {
    static const char* const phases[] = {"PreCommandEx", "SendCommandEx", "PostCommandEx"};
    const char* command = GetStdCommandName(m_CurrentCommand);
    // The clamp keeps the index inside the table, so a phase of 5 reads as PostCommandEx. A
    // command without a name prints as empty brackets, because a null must not reach %s.
    return format("[%s][%s]", phases[std::clamp(m_nPhase, 0, 2)], command ? command : "");
}

void CQVQuadrelUSBCtrlr::record(HRESULT hr, const std::string& text, const char* function) {
    // The text goes through %s because it may itself hold a percent sign.
    m_Logger.Log(1, "%s", text.c_str());
    m_ErrHandler.Reset();
    m_ErrHandler.SetError(hr, text.c_str());
    m_ErrHandler.AddFunctionName(function);
    m_ErrHandler.SetControllerName(m_strControllerName);
}

// Fills the parts that depend on kind and code: kReadB2 gives direction 1 and request 0xB2,
// kWriteB3 gives 0 and 0xB3. The value in bytes 6 and 7 is not touched here, so it stays as the
// last request left it unless the caller writes it.
HRESULT CQVQuadrelUSBCtrlr::PrepareBoardRequest(int32_t kind, uint8_t code) {
    // The range test relies on the four kinds being numbered 1 to 4 without a gap. It comes first
    // so that a refused kind leaves the block unchanged.
    if (kind < kWriteB2 || kind > kReadB3) return kBoardError;
    m_Request[0] = (kind == kReadB2 || kind == kReadB3) ? 1 : 0;
    m_Request[1] = 2;
    m_Request[2] = 0;
    m_Request[4] = kind <= kReadB2 ? 0xB2 : 0xB3;
    m_Request[8] = code;
    m_Request[9] = 0;
    return S_OK;
}

// Takes the direction and request byte as they are, with no check against Kind, and also clears
// the value bytes, which PrepareBoardRequest does not.
void CQVQuadrelUSBCtrlr::PrepareBlockRequest(uint8_t direction, uint8_t request, uint8_t code) {
    m_Request[0] = direction;
    m_Request[1] = 2;
    m_Request[2] = 0;
    m_Request[4] = request;
    m_Request[5] = 0;
    m_Request[6] = m_Request[7] = 0;
    m_Request[8] = code;
    m_Request[9] = 0;
}

// Runs one transfer and both checks after it. The result can be kBoardError, which is 1 and so no
// failure to FAILED(); callers have to compare with S_OK. The readPath flag alone picks the port
// call, so it has to agree with the direction in kind.
HRESULT CQVQuadrelUSBCtrlr::single(int32_t kind, uint8_t code, uint8_t* payload, uint32_t length,
                                   const uint16_t* argument, bool readPath) {
    if (PrepareBoardRequest(kind, code) != S_OK) return kBoardError;
    // Copied after the request is prepared, in memory order. On a little-endian machine 0x0102
    // puts 0x02 in byte 6 and 0x01 in byte 7, the order in which CheckUsbStatus puts them together
    // again.
    if (argument) std::memcpy(m_Request.data() + 6, argument, 2);
    uint32_t status = 0;
    auto* port = m_pBoardPort.get();
    if (!port) return E_POINTER;
    const HRESULT hr = readPath
                           ? port->ReadDeviceWithUsbStatus(kVendorOrClassRequest, m_Request.data(),
                                                           10, payload, length, &status)
                           : port->WriteDeviceWithUsbStatus(kVendorOrClassRequest, m_Request.data(),
                                                            10, payload, length, &status);
    // The USB status is checked first, so a board error found afterwards replaces it in the error
    // record. That matches the choice of result below, where the board's answer wins.
    const HRESULT usb = CheckUsbStatus(status);
    const HRESULT board = CheckBoardLastError();
    // The board check comes first, then the port call's own failure, then the USB status. With a
    // port call that succeeded, a status of 5 and no board error, the result is kBoardError from
    // CheckUsbStatus.
    const HRESULT result = board != S_OK ? board : FAILED(hr) ? hr : usb;
    noteTransfer(result);
    return result;
}

// Only the first failure is kept. A result of 1 followed by E_FAIL leaves kUsbError, since 1 would
// pass as success in an HRESULT test.
void CQVQuadrelUSBCtrlr::noteTransfer(HRESULT result) {
    // The command fails with the code its error record holds.
    if (result != S_OK && m_hrTransfer == S_OK) m_hrTransfer = FAILED(result) ? result : kUsbError;
}

HRESULT CQVQuadrelUSBCtrlr::BoardCommand(int32_t kind, uint8_t code) {
    return single(kind, code, nullptr, 0, nullptr, false);
}
HRESULT CQVQuadrelUSBCtrlr::BoardWrite8(int32_t kind, uint8_t code, uint8_t value) {
    return single(kind, code, &value, 1, nullptr, false);
}
HRESULT CQVQuadrelUSBCtrlr::BoardRead8(int32_t kind, uint8_t code, uint8_t* value,
                                       const uint16_t* argument) {
    return single(kind, code, value, 1, argument, true);
}
HRESULT CQVQuadrelUSBCtrlr::BoardWrite16(int32_t kind, uint8_t code, uint16_t value) {
    // The two bytes travel in the machine's own order; nothing here swaps them.
    return single(kind, code, reinterpret_cast<uint8_t*>(&value), 2, nullptr, false);
}
HRESULT CQVQuadrelUSBCtrlr::BoardRead16(int32_t kind, uint8_t code, uint16_t* value) {
    return single(kind, code, reinterpret_cast<uint8_t*>(value), 2, nullptr, true);
}
HRESULT CQVQuadrelUSBCtrlr::BoardWrite32(int32_t kind, uint8_t code, const uint8_t* bytes) {
    // The payload pointer of single() is not const, so the bytes are copied and the caller's
    // buffer cannot be changed by the transfer.
    std::array<uint8_t, 4> copy{};
    std::memcpy(copy.data(), bytes, 4);
    return single(kind, code, copy.data(), 4, nullptr, false);
}
HRESULT CQVQuadrelUSBCtrlr::BoardRead32(int32_t kind, uint8_t code, uint8_t* bytes) {
    return single(kind, code, bytes, 4, nullptr, true);
}
HRESULT CQVQuadrelUSBCtrlr::BoardWrite32Value(int32_t kind, uint8_t code, const uint8_t* bytes,
                                              uint16_t argument) {
    std::array<uint8_t, 4> copy{};
    std::memcpy(copy.data(), bytes, 4);
    return single(kind, code, copy.data(), 4, &argument, false);
}
HRESULT CQVQuadrelUSBCtrlr::BoardTransfer32(int32_t kind, uint8_t code, uint8_t* bytes,
                                            const uint16_t* argument) {
    return single(kind, code, bytes, 4, argument, true);
}

uint32_t CQVQuadrelUSBCtrlr::BlockRead(uint8_t request, uint8_t code, uint32_t length) {
    // Prepared in the request block itself (its reserved byte left as it
    // is): the single transfers after it keep its value of 0.
    PrepareBlockRequest(1, request, code);
    // The packet points at this copy, so m_Request itself is not handed to the pass-through.
    std::array<uint8_t, 10> block = m_Request;
    // A 61-byte read clears the whole reply; other lengths clear the first four bytes only. Bytes
    // past the returned count may then come from an earlier block, so callers should go by the
    // count.
    if (length == 61)
        m_abReply.fill(0);
    else
        std::fill(m_abReply.begin(), m_abReply.begin() + 4, 0);
    kestrola::hw::UsbPassThroughPacket packet;
    packet.ioControlCode = kVendorOrClassRequest;
    packet.request = block.data();
    packet.requestSize = 10;
    packet.data = m_abReply.data();
    // The reply buffer holds 64 bytes, so a request for 100 is cut to 64.
    packet.dataSize = std::min<uint32_t>(length, 64);
    if (!m_pBoardPort) return 0;
    // The call's result is not kept: the caller learns of success only from the returned count. No
    // last-error check is made here either, which is why ChkForInitializationErrors makes its own.
    m_pBoardPort->ReadDevice(kestrola::hw::kUsbPassThrough, reinterpret_cast<uint8_t*>(&packet),
                             sizeof packet, m_abReply.data(), packet.dataSize);
    return packet.returned;
}

// The text is built from m_Request, so this has to run while the block still holds the request
// that failed. Index and value are joined low byte first: bytes 8 and 9 of 0x10 and 0x00 print as
// 0x0010.
HRESULT CQVQuadrelUSBCtrlr::CheckUsbStatus(uint32_t status) {
    if (status == 0) return S_OK;
    const std::string text =
        format("USB Cmd Error (0x%8.8X) during qvStdCmdSet %s", status, where().c_str()) + " " +
        format("[Request=0x%2.2X][Index=0x%4.4X][Value=0x%4.4X][Dir=0x%2.2X]", m_Request[4],
               m_Request[8] | m_Request[9] << 8, m_Request[6] | m_Request[7] << 8, m_Request[0]);
    record(kUsbError, text, "CQVQuadrelUSBCtrlr::CheckUsbStatus");
    return kBoardError;
}

// Codes from 0x80 up are reported as the master's, lower ones as a satellite's. Code 0x08 gives
// "Error from Satellite: Mono busy"; 0x2B is not in the table and gives "Unknown=0x2B".
std::string CQVQuadrelUSBCtrlr::DescribeLastError(uint8_t code) {
    const char* text = lastErrorText(code);
    // Kept in a named string so that its characters still exist when the format call below reads
    // them.
    const std::string unknown = format("Unknown=0x%2.2X", code);
    return format("GetLastError[0x%2.2X]: Error from %s: %s", code,
                  code >= 0x80 ? "Master" : "Satellite", text ? text : unknown.c_str());
}

// Talks to the port directly, because single() calls this method after each transfer and going
// through it would recurse without end.
HRESULT CQVQuadrelUSBCtrlr::CheckBoardLastError() {
    // The query needs the shared block, so the request in it is set aside and put back before any
    // return. Its value bytes matter to later requests that do not set their own.
    const std::array<uint8_t, 10> saved = m_Request;
    PrepareBoardRequest(kReadB2, 0);
    // Starts as a nonzero code, so that a reply that never filled the byte is not taken for "no
    // error".
    uint8_t code = 0xFF;
    uint32_t status = 0;
    HRESULT hr = m_pBoardPort ? m_pBoardPort->ReadDeviceWithUsbStatus(
                                    kVendorOrClassRequest, m_Request.data(), 10, &code, 1, &status)
                              : E_POINTER;
    m_Request = saved;
    // A read that failed tells nothing about the board's last error.
    if (FAILED(hr) || status != 0) return FAILED(hr) ? hr : kUsbError;
    if (code == 0) return S_OK;
    record(kUsbError,
           format("GetLastError[0x%2.2X]: during qvStdCmdSet %s ", code, where().c_str()) +
               DescribeLastError(code),
           "CQVQuadrelUSBCtrlr::CheckBoardLastError");
    return kBoardError;
}

// The packet is 0xAA, a count, then pairs of error and device. The six bytes AA 02 03 01 04 02
// give two lines: device 1, Turret, "Turret read error", and device 2, Slit Entrance Axial, "Slit
// homing error".
std::string CQVQuadrelUSBCtrlr::DescribeInitializationPacket(const uint8_t* bytes, uint32_t n) {
    // Must come before the first byte is read, and it also keeps n - 2 below from wrapping. A
    // block read that returned nothing is reported here as malformed.
    if (n < 2) return format("Malformed Initialization Error Code Packet: Packet Size = %d", n);
    if (bytes[0] != 0xAA)
        return format("Malformed Initialization Error Code Packet: 1st byte not 0x%2.2X", 0xAA);
    const uint32_t count = bytes[1];
    std::string report;
    if (count <= 1) return report;
    // Takes the smallest of the stated count, the 31 pairs that fit in 64 bytes after the header,
    // and the pairs received. A count of 40 in a 10-byte packet gives 4.
    const uint32_t entries = std::min<uint32_t>({count, 31, (n - 2) / 2});
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t error = bytes[2 + 2 * i], device = bytes[3 + 2 * i];
        report += format("%d. Dev(%d) %s, Error (0x%2.2X): %s\r\n", static_cast<int>(i + 1), device,
                         deviceName(device), error, packetErrorText(error));
    }
    return report;
}

// Reads the packet, shows its report if there is one, then asks for the board's last error. An
// empty block read still goes through all three steps.
HRESULT CQVQuadrelUSBCtrlr::ChkForInitializationErrors() {
    const uint32_t n = BlockRead(0xB2, 1, 64);
    const std::string report = DescribeInitializationPacket(m_abReply.data(), n);
    if (!report.empty()) {
        m_Logger.Log(1200, "[%s] %s", "CQVQuadrelUSBCtrlr::ChkForInitializationErrors",
                     report.c_str());
        QVErrorPrompt().Ask(
            {kestrola::os::cp1252ToUtf16("Quadrel USB Initialization Error:\n\n" + report),
             u"Initialization Error!", MB_OK | MB_ICONEXCLAMATION});
    }
    const HRESULT board = CheckBoardLastError();
    // An empty read fails the check whatever the board answered; otherwise the last-error result
    // stands.
    return n == 0 ? E_FAIL : board;
}
