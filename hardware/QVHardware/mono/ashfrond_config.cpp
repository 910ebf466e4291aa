/*
 * Reads, edits and writes back the board's hardware configuration block. A read brings the board
 * to its main program for the version texts, picks a block format from them, switches to
 * configuration mode and fetches the raw bytes. The edit copy, m_abConfigBlock, holds its words in
 * host order and in one of two layouts, option flags or motor types; GetItem and SetItem work on
 * that copy alone. WriteToController turns the copy back into m_abRawBlock, sends it byte by byte
 * and compares what the board then returns. The dialog methods wrap this sequence and restart the
 * main program at the end.
 */
#include "hardware/QVHardware/mono/ashfrond_config.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hardware/QVHardware/config/config_page.h"
#include "hardware/QVHardware/config/config_pages.h"
#include "hardware/support/com_error.h"
#include "hardware/support/com_error_status.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/clock.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

// Flag bits of the option layout's word at offset 10.
enum : uint16_t {
    // Bits 1 to 4 belong to the four slits and have no names here; the code forms them as 1 << (i
    // + 1) for slit i.
    kDrive = 1 << 0,
    kShutterFront = 1 << 5,
    kShutterSide = 1 << 6,
    kMirrorEntrance = 1 << 7,
    kMirrorExit = 1 << 8,
    kTurret = 1 << 9,
    kFilterWheel = 1 << 10,
};

// Maps a motor position, 0 to 8, to its byte in the block. inBounds holds positions to this range,
// so its limit must change together with the table.
constexpr int32_t kMotorBytes[9] = {0, 1, 6, 7, 8, 9, 18, 19, 20};
// The same for the binary types, positions 0 to 6.
constexpr int32_t kBinaryBytes[7] = {22, 23, 24, 25, 26, 29, 30};
// Slit motors 1-4 (front entrance, side entrance, front exit, side exit).
constexpr int32_t kSlitMotorBytes[4] = {1, 6, 7, 8};
// Runs parallel to kSlitMotorBytes: slit i has its motor code in one table's byte and its type in
// the other's. The two differ by 0x40, so motor code 0x43 is type 3.
constexpr int32_t kSlitTypeBytes[4] = {14, 15, 16, 17};

bool isWheelLetter(uint8_t b) {
    return b >= 'a' && b <= 'd';
}
// The range is the letters A to J, which stand for slit types 1 to 10.
bool isSlitLetter(uint8_t b) {
    return b >= 0x41 && b <= 0x4A;
}

// Widens char by char without decoding, which suits plain ASCII version texts.
std::u16string wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Only a reply that starts with the letter o is stripped, of that letter and of its line end:
// "oV2.4\r" becomes "V2.4". Any other text comes back unchanged.
std::string trimmedReply(std::string text) {
    if (!text.empty() && text.front() == 'o') {
        text.erase(0, 1);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    }
    return text;
}

// Option-layout flag items: (item, bit).
struct FlagItem {
    // Serves two tables: in kFlagItems the second number is a bit of the flag word, in kByteItems
    // it is a byte offset in the block.
    int32_t item;
    int32_t bit;
};
// The bit numbers must agree with the flag enum above and with the slit bits 1 to 4, since the
// layout conversions and the item access share one word.
constexpr FlagItem kFlagItems[] = {
    {qvDevConfigMonoDriveInst, 0},        {qvDevConfigMonoSlitInstFEn, 1},
    {qvDevConfigMonoSlitInstSEn, 2},      {qvDevConfigMonoSlitInstFEx, 3},
    {qvDevConfigMonoSlitInstSEx, 4},      {qvDevConfigMonoShutterInstFEn, 5},
    {qvDevConfigMonoShutterInstSEn, 6},   {qvDevConfigMonoMirrorInstEn, 7},
    {qvDevConfigMonoMirrorInstEx, 8},     {qvDevConfigMonoTurretInst, 9},
    {qvDevConfigMonoFilterWheelInst, 10},
};
// Option-layout byte items: (item, offset).
constexpr FlagItem kByteItems[] = {
    {qvDevConfigMonoSlitTypeFEn, 14}, {qvDevConfigMonoSlitTypeSEn, 15},
    {qvDevConfigMonoSlitTypeFEx, 16}, {qvDevConfigMonoSlitTypeSEx, 17},
    {qvDevConfigMonoType, 0},
};

}  // namespace

CQVAshfrondConfig::CQVAshfrondConfig(const qvstream& stream, CQVControllerBase* controller)
    : CQVConfigComponentBase(stream, controller) {}

CQVAshfrondConfig::~CQVAshfrondConfig() = default;

// Pauses go through the program's clock and not a direct thread sleep, so they follow whatever
// clock is current.
void CQVAshfrondConfig::Wait(int32_t ms) {
    kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(ms));
}

// --- board dialogue -------------------------------------------------------------

HRESULT CQVAshfrondConfig::SendText(const std::string& text) {
    return ComErrorStatus([&] { m_Stream << text.c_str() << qvsendRaw; });
}

HRESULT CQVAshfrondConfig::SendTextNullTerm(const std::string& text) {
    return ComErrorStatus([&] { m_Stream << text.c_str() << qvsendNullTerm; });
}

HRESULT CQVAshfrondConfig::SendByte(uint8_t value) {
    return ComErrorStatus([&] { return m_Stream.WriteBinary(&value, 1); });
}

HRESULT CQVAshfrondConfig::ReadBytes(uint8_t* buffer, uint32_t count) {
    return ComErrorStatus([&] { return m_Stream.ReadBinary(buffer, count); });
}

// A failed read clears the text, so a caller that ignores the status does not go on with the
// previous reply.
HRESULT CQVAshfrondConfig::ReadReplyText(std::string* text) {
    const HRESULT hr = m_Stream.Read();
    *text = SUCCEEDED(hr) ? m_Stream.GetReply() : std::string();
    return hr;
}

HRESULT CQVAshfrondConfig::FlushInput() {
    return m_Stream.FlushInput();
}

HRESULT CQVAshfrondConfig::SetStreamTimeout(int32_t ms) {
    return m_Stream.SetTimeout(Variant(ms));
}

// Sends a blank and returns the one character that comes back, or 0 if sending or reading fails.
// The flush comes first so that a leftover byte is not taken for the answer.
char CQVAshfrondConfig::Probe() {
    FlushInput();
    if (FAILED(SendText(" "))) return 0;
    uint8_t c = 0;
    return SUCCEEDED(ReadBytes(&c, 1)) ? static_cast<char>(c) : 0;
}

// Probes up to nine times and acts on the letter that tells the board's state. Only F or f ends
// the loop with success; every other branch tries to move the board on and leaves it to the next
// probe to see whether that worked.
HRESULT CQVAshfrondConfig::EnsureMainProgram() {
    SetStreamTimeout(1000);
    // Swallows the output up to the star, but at most five bytes, and gives up at the first failed
    // read, so a silent board costs one timeout and not five.
    auto readUntilStar = [&] {
        for (int i = 0; i < 5; ++i) {
            uint8_t c = 0;
            if (FAILED(ReadBytes(&c, 1)) || c == '*') return;
        }
    };
    for (int probe = 0; probe < 9; ++probe) {
        const char answer = Probe();
        if (answer == 'F' || answer == 'f') {
            FlushInput();
            return S_OK;
        }
        if (answer == 'D') {
            SendText("end\r\n");
            std::string ignored;
            ReadReplyText(&ignored);
            // This branch waits a full 20 seconds before the next probe, so the call can block for
            // a long time.
            Wait(20000);
            FlushInput();
        } else if (answer == 'B') {
            SendTextNullTerm("O2000");
            Wait(500);
            readUntilStar();
        } else if (answer == '*') {
            Wait(500);
            FlushInput();
            // At the star prompt the start text is sent only if this byte is answered with an
            // equals sign; otherwise the next probe decides.
            SendByte(0xF7);
            uint8_t c = 0;
            if (SUCCEEDED(ReadBytes(&c, 1)) && c == '=') {
                SendTextNullTerm("O2000");
                Wait(500);
                readUntilStar();
            }
        } else {
            FlushInput();
        }
    }
    return E_FAIL;
}

// The counterpart of EnsureMainProgram, with up to eleven attempts. B means the mode is reached, a
// star needs one more exchange that must end in an equals sign, and F or f means the main program
// is still running and has to be left first.
HRESULT CQVAshfrondConfig::EnterConfigurationMode() {
    for (int attempt = 0; attempt < 11; ++attempt) {
        SendText(" ");
        Wait(500);
        // Starts at 0 so that a failed read matches none of the letters and falls to the flush in
        // the last branch.
        uint8_t c = 0;
        ReadBytes(&c, 1);
        if (c == '*') {
            SendByte(0xF7);
            Wait(200);
            SendText(" ");
            uint8_t reply = 0;
            if (SUCCEEDED(ReadBytes(&reply, 1)) && reply == '=') return S_OK;
        } else if (c == 'B') {
            return S_OK;
        } else if (c == 'F' || c == 'f') {
            LeaveMainProgram();
            Wait(200);
            SendByte(0xDE);
            Wait(1500);
            FlushInput();
        } else {
            FlushInput();
        }
    }
    return E_FAIL;
}

HRESULT CQVAshfrondConfig::LeaveMainProgram() {
    SendText("B");
    // The short timeout stays in force for later reads until another SetStreamTimeout call
    // replaces it.
    SetStreamTimeout(333);
    uint8_t c = 0;
    ReadBytes(&c, 1);
    if (c == 'b' || c == 'e') {
        SendText("Z");
        Wait(200);
    }
    return SendByte(0xF8);
}

void CQVAshfrondConfig::RestartMainProgram() {
    SendTextNullTerm("O2000");
    Wait(500);
    FlushInput();
}

// Needs the main program, because the letters y and z are asked of it. The reply to z serves as
// both identity and boot version, and the version numbers are taken from it too.
HRESULT CQVAshfrondConfig::ReadFirmwareVersions() {
    const HRESULT hr = EnsureMainProgram();
    if (FAILED(hr)) return hr;
    std::string text;
    SendText("y");
    ReadReplyText(&text);
    m_strMainVersion = wide(trimmedReply(text));
    SendText("z");
    ReadReplyText(&text);
    const std::string identity = trimmedReply(text);
    m_strIdentity = wide(identity);
    m_strBootVersion = m_strIdentity;
    std::string lower = identity;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "v2.4" has its point at index 2, so the major number is the text from index 1 up to it, 2,
    // and the minor is what follows, 4. A text of another form leaves both numbers as they were.
    if (!lower.empty() && lower[0] == 'v') {
        const size_t point = lower.find('.');
        if (point != std::string::npos && point > 1) {
            m_nFirmwareMajor = std::atoi(lower.substr(1, point - 1).c_str());
            m_nFirmwareMinor = std::atoi(lower.c_str() + point + 1);
        }
    }
    return S_OK;
}

HRESULT CQVAshfrondConfig::ReadHardwareBlock() {
    // Cleared before any traffic, so a read that fails midway cannot leave the mark of an earlier
    // complete one.
    m_bBlockComplete = false;
    EnterConfigurationMode();
    m_abConfigBlock.fill(0);
    SendText("I");
    const HRESULT hr = ReadBytes(m_abRawBlock.data(), static_cast<uint32_t>(m_nBlockLength));
    m_abConfigBlock = m_abRawBlock;
    m_bBlockComplete = SUCCEEDED(hr);
    return hr;
}

// Guards the write: a block that was not read whole would put zeros or stale bytes on the board,
// so it is refused and the refusal is logged.
bool CQVAshfrondConfig::BlockStands() {
    if (m_bBlockComplete) return true;
    if (m_pController)
        m_pController->Logger().Log(
            1, "Configuration block not written: it was not read whole from the controller\n");
    return false;
}

// Opens the write; the board must acknowledge with 0x02, as it must for each byte and for the
// close.
HRESULT CQVAshfrondConfig::BeginBlockWrite() {
    SendText("F");
    uint8_t ack = 0;
    return SUCCEEDED(ReadBytes(&ack, 1)) && ack == 0x02 ? S_OK : E_FAIL;
}

HRESULT CQVAshfrondConfig::EndBlockWrite() {
    SendText("K");
    uint8_t ack = 0;
    return SUCCEEDED(ReadBytes(&ack, 1)) && ack == 0x02 ? S_OK : E_FAIL;
}

// Sends each byte as the letter D, the value in hex and then its index in hex, and stops at the
// first one not acknowledged. A value of 255 at index 10 goes out as "ff" and then "a". With the
// 50 ms pause per byte, a block of 57 bytes takes nearly three seconds at least.
HRESULT CQVAshfrondConfig::WriteHardwareBlock() {
    HRESULT hr = BeginBlockWrite();
    if (SUCCEEDED(hr)) {
        SetStreamTimeout(3000);
        char text[16];
        for (int32_t i = 0; i < m_nBlockLength; ++i) {
            SendText("D");
            std::snprintf(text, sizeof text, "%x", m_abRawBlock[static_cast<size_t>(i)]);
            SendTextNullTerm(text);
            Wait(50);
            std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(i));
            SendTextNullTerm(text);
            uint8_t ack = 0;
            if (FAILED(ReadBytes(&ack, 1)) || ack != 0x02) {
                Wait(500);
                FlushInput();
                hr = E_FAIL;
                break;
            }
        }
    }
    // Sent even after a failure, so that a write sequence once begun is also closed.
    EndBlockWrite();
    SendText("I");
    // The buffer has the fixed size of the block arrays, so m_nBlockLength must not exceed 57.
    std::array<uint8_t, 57> back{};
    const HRESULT read = ReadBytes(back.data(), static_cast<uint32_t>(m_nBlockLength));
    // An error in the writing takes precedence over one in the reading back.
    if (FAILED(hr)) return hr;
    if (FAILED(read)) return read;
    // What the board holds now must be what was written.
    return std::equal(back.begin(), back.begin() + m_nBlockLength, m_abRawBlock.begin()) ? S_OK
                                                                                         : E_FAIL;
}

// --- block layouts ------------------------------------------------------------------

uint16_t CQVAshfrondConfig::Word(int32_t offset) const {
    uint16_t value = 0;
    // Copied bytewise because the offset may be odd, as with the word at 27. The value is right
    // only once the block's words are in host order.
    std::memcpy(&value, m_abConfigBlock.data() + offset, 2);
    return value;
}

void CQVAshfrondConfig::SetWord(int32_t offset, uint16_t value) {
    std::memcpy(m_abConfigBlock.data() + offset, &value, 2);
}

// Exchanges the two bytes of a word; a second call restores them, which is what lets load and save
// use the same list of offsets.
void CQVAshfrondConfig::SwapWord(std::array<uint8_t, 57>& block, int32_t offset) {
    std::swap(block[static_cast<size_t>(offset)], block[static_cast<size_t>(offset + 1)]);
}

// The order of the tests matters: version 3.0 is singled out as unsupported before the general
// rules, and the check for major 2 sees only what the one before it left over. A negative major
// number counts with the oldest group.
int32_t CQVAshfrondConfig::ChooseBlockFormat() {
    if (IsFirmwareVersion(3, 0)) return -1;
    if (m_nFirmwareMajor < 0 || IsFirmwareVersionAtMost(2, 4)) return 1;
    if (m_nFirmwareMajor == 2) return 2;
    IQVSystemReqd* mono =
        m_pController ? m_pController->FindControlledDevice(qvDevClassMono, qvDevTypeMono, -1)
                      : nullptr;
    if (mono) {
        // Only the presence of the device decides between formats 3 and 4, so the reference is
        // given back at once.
        mono->Release();
        return 3;
    }
    return 4;
}

void CQVAshfrondConfig::ToOptionLayout() {
    // Word 12 tags the layout. A block that does not carry the motor table tag is left alone, so a
    // second call does nothing.
    if (Word(12) != kMotorTableLayout) return;
    auto& b = m_abConfigBlock;
    uint16_t flags = 0;
    if (b[0] > 21)
        b[0] = 0;
    else
        flags |= kDrive;
    for (int i = 0; i < 4; ++i) {
        const uint8_t motor = b[static_cast<size_t>(kSlitMotorBytes[i])];
        // A code in the slit range gives the type and sets the slit's flag: 0x43 in byte 6 puts 3
        // in byte 15 and sets bit 2. Other codes give type 0 and no flag.
        const bool slit = motor >= 0x40 && motor <= 0x4A;
        b[static_cast<size_t>(kSlitTypeBytes[i])] = slit ? static_cast<uint8_t>(motor - 0x40) : 0;
        if (slit) flags |= static_cast<uint16_t>(1 << (i + 1));
    }
    if (isWheelLetter(b[9]) || isWheelLetter(b[0])) flags |= kFilterWheel;
    if (b[22] == 9 || b[22] == 10) flags |= kShutterFront;
    if (b[23] == 9 || b[23] == 11) flags |= kShutterSide;
    if (b[24] == 2 || b[24] == 3 || b[24] == 5) flags |= kMirrorEntrance;
    if (b[25] == 2 || b[25] == 4 || b[25] == 6) flags |= kMirrorExit;
    if (b[26] == 7 || b[26] == 8) flags |= kTurret;
    SetWord(10, flags);
    SetWord(12, kOptionLayout);
}

// Derives the type bytes from the flags, the reverse direction of ToOptionLayout. A part whose
// flag is clear gets type 0; a slit's motor code is its type plus 0x40.
void CQVAshfrondConfig::ToMotorTableLayout() {
    if (Word(12) != kOptionLayout) return;
    auto& b = m_abConfigBlock;
    const uint16_t flags = Word(10);
    if (!(flags & kDrive)) b[0] = 0;
    for (int i = 0; i < 4; ++i)
        b[static_cast<size_t>(kSlitMotorBytes[i])] =
            (flags & (1 << (i + 1)))
                ? static_cast<uint8_t>(b[static_cast<size_t>(kSlitTypeBytes[i])] + 0x40)
                : 0;
    if (!(flags & kFilterWheel)) b[9] = 0;
    b[22] = (flags & kShutterFront) ? 10 : 0;
    b[23] = (flags & kShutterSide) ? 11 : 0;
    // The drive type in the low three bits of byte 21 picks between two codes for the same part:
    // for drive type 1 the entrance mirror is 5, the exit mirror 6 and the turret 8, otherwise 3,
    // 4 and 7.
    const bool driveOne = (b[21] & 0x07) == 1;
    b[24] = (flags & kMirrorEntrance) ? (driveOne ? 5 : 3) : 0;
    b[25] = (flags & kMirrorExit) ? (driveOne ? 6 : 4) : 0;
    b[26] = (flags & kTurret) ? (driveOne ? 8 : 7) : 0;
    // These are motor positions 6 to 8 and binary positions 5 and 6, for which no option flag is
    // translated here.
    for (int offset : {18, 19, 20, 29, 30}) b[static_cast<size_t>(offset)] = 0;
    SetWord(12, kMotorTableLayout);
}

void CQVAshfrondConfig::FlagsFromTypes() {
    auto& b = m_abConfigBlock;
    // Built up from zero, so a part whose type was removed loses its flag. With only 0x43 in byte
    // 1 and 7 in byte 26 the result is 0x0202, and byte 14 becomes 3.
    uint16_t flags = 0;
    if (b[0] >= 1 && b[0] <= 21) flags |= kDrive;
    for (int i = 0; i < 4; ++i) {
        const uint8_t motor = b[static_cast<size_t>(kSlitMotorBytes[i])];
        if (isSlitLetter(motor)) flags |= static_cast<uint16_t>(1 << (i + 1));
        b[static_cast<size_t>(kSlitTypeBytes[i])] = isSlitLetter(motor) ? motor - 0x40 : 0;
    }
    if (b[22] == 9 || b[22] == 10) flags |= kShutterFront;
    if (b[23] == 9 || b[23] == 11) flags |= kShutterSide;
    if (b[24] == 2 || b[24] == 3 || b[24] == 5) flags |= kMirrorEntrance;
    // The exit mirror's types are the generic, exit and MSD2 exit mirrors
    // (2, 4, 6), as the load reads them and writes them into this layout.
    if (b[25] == 2 || b[25] == 4 || b[25] == 6) flags |= kMirrorExit;
    if (b[26] == 7 || b[26] == 8) flags |= kTurret;
    if (isWheelLetter(b[29])) flags |= kFilterWheel;
    SetWord(10, flags);
}

// The order is fixed: the versions choose the format, and the words must be swapped before the
// layout conversions, which read the tag in word 12 and the flags in word 10.
HRESULT CQVAshfrondConfig::ReadFromController() {
    HRESULT hr = ReadFirmwareVersions();
    if (FAILED(hr)) return hr;
    m_nBlockFormat = ChooseBlockFormat();
    hr = ReadHardwareBlock();
    if (FAILED(hr)) return hr;
    // Words in host order for editing (every format: the save reverses them
    // all again, so the board gets back the order it gave).
    for (int offset : {2, 4, 10, 12, 27}) SwapWord(m_abConfigBlock, offset);
    if (m_nBlockFormat == -1) return kUnsupportedFormat;
    // Format 4 is edited as motor types, every other supported format as option flags.
    if (m_nBlockFormat == 4) {
        ToMotorTableLayout();
        return S_OK;
    }
    ToOptionLayout();
    // Clears the motor and binary type bytes, which the option layout does not use. Bytes 0 and 9
    // are spared, since they hold the monochromator type and the filter wheel letter that ReadItem
    // still returns.
    for (int offset : {1, 6, 7, 8, 18, 19, 20, 22, 23, 24, 25, 26, 29, 30})
        m_abConfigBlock[static_cast<size_t>(offset)] = 0;
    return S_OK;
}

HRESULT CQVAshfrondConfig::WriteToController() {
    if (!BlockStands()) return E_UNEXPECTED;
    if (m_nBlockFormat == 4) {
        FlagsFromTypes();
        SetWord(12, kMotorTableLayout);
    }
    // The swap is done on the raw copy, so the edit copy stays in host order and can be edited and
    // saved again.
    m_abRawBlock = m_abConfigBlock;
    for (int offset : {2, 4, 10, 12, 27}) SwapWord(m_abRawBlock, offset);
    return WriteHardwareBlock();
}

// The caller owns the second page; the sheet and the general page live on this stack frame, which
// is enough because DoModal returns only when the dialog is closed.
void CQVAshfrondConfig::RunDialog(CControllerConfigPage& mono) {
    CGeneralConfigPage general;
    general.m_strBootVersion = m_strIdentity;
    general.m_strMainVersion = m_strMainVersion;
    general.SetConfigComponent(this);
    mono.SetConfigComponent(this);
    CQVPropertySheet sheet;
    sheet.AddPage(&general);
    sheet.AddPage(&mono);
    CControllerConfigDlg dialog(this);
    dialog.SetPropertySheet(&sheet);
    dialog.DoModal();
    // Reading the block took the board out of its main program, so it is started again once the
    // dialog is done.
    RestartMainProgram();
}

void CQVAshfrondConfig::ReadForDialog() {
    if (ReadFromController() == S_OK) return;
    QVErrorPrompt().Ask({u"The hardware configuration could not be read from the controller.",
                         u"Hardware Configuration", MB_OK | MB_ICONEXCLAMATION});
}

// The dialog opens even when the read failed and the operator has been told; the format then
// decides the page as usual.
HRESULT CQVAshfrondConfig::ShowConfigurationDialog() {
    ReadForDialog();
    if (m_nBlockFormat == 4) {
        CMotorTypesConfigPage mono(u"Mono");
        RunDialog(mono);
    } else {
        // The page takes no negative format, so the unsupported mark -1 is passed as 0.
        CMonoConfigPage mono(u"Mono", 0, std::max(0, m_nBlockFormat));
        RunDialog(mono);
    }
    return S_OK;
}

// --- items --------------------------------------------------------------------------

HRESULT CQVAshfrondConfig::GetItem(int32_t item, int32_t position, int32_t index,
                                   kestrola::com::VARIANT* value) {
    if (!value) return E_POINTER;
    if (m_nBlockFormat == -1) return kUnsupportedFormat;
    Variant out;
    // The result goes through a local, so the caller's variant is not touched when the item is
    // refused.
    const HRESULT hr = ReadItem(item, position, index, &out);
    if (FAILED(hr)) return hr;
    return kestrola::com::VariantCopy(value, &out);
}

HRESULT CQVAshfrondConfig::SetItem(int32_t item, int32_t position, int32_t index,
                                   kestrola::com::VARIANT value) {
    if (m_nBlockFormat == -1) return kUnsupportedFormat;
    Variant copy;
    kestrola::com::VariantCopy(&copy, &value);
    return WriteItem(item, position, index, copy);
}

namespace {

// The motor-types page names the second grating by its position, the
// monochromator pages by its index: in format 4 either addresses it.
int32_t gratingOf(int32_t format, int32_t position, int32_t index) {
    // Position 1 with index 0 in format 4 gives grating 1, whose density is the word at 2 + 2 * 1
    // = 4.
    return format == 4 && index == 0 ? position : index;
}

// Limits to the ends of a byte: 300 becomes 255 and -5 becomes 0.
uint8_t heldByte(int32_t v) {
    return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, UINT8_MAX));
}

// Runs before any table lookup in ReadItem and WriteItem; it is what keeps position within
// kMotorBytes and kBinaryBytes. Only the grating density looks at the index; for other items it is
// ignored.
bool inBounds(int32_t format, int32_t item, int32_t position, int32_t index) {
    if (item == qvDevConfigMonoGratingDensity) {
        if (format == 4 && position == 1 && index == 0) return true;  // the motor-types page
        return position == 0 && index >= 0 && index <= 1;
    }
    if (format == 4 && item == qvDevConfigMotorType) return position >= 0 && position <= 8;
    if (format == 4 && item == qvDevConfigBinaryType) return position >= 0 && position <= 6;
    return position == 0;
}

}  // namespace

HRESULT CQVAshfrondConfig::ReadItem(int32_t item, int32_t position, int32_t index, Variant* out) {
    if (!inBounds(m_nBlockFormat, item, position, index)) return E_INVALIDARG;
    const auto& b = m_abConfigBlock;
    const bool option = m_nBlockFormat != 4;
    // Formats 3 and 4 share the drive settings packed in byte 21: bit 7 is the automatic
    // calibration, bits 3 to 5 the limit type and bits 0 to 2 the drive type. The value 0x8A reads
    // as calibration on, limit type 1 and drive type 2.
    const bool driveItems = m_nBlockFormat >= 3;
    const uint16_t flags = Word(10);
    auto number = [&](int32_t v) {
        *out = Variant(v);
        return S_OK;
    };
    if (item == qvDevConfigMonoGratingDensity)
        return number(Word(2 + 2 * gratingOf(m_nBlockFormat, position, index)));
    if (item == qvDevConfigIEEE488Addr) return number(b[31]);
    // Stored as an unsigned word but meant as signed: 0xFFFE is an offset of -2.
    if (item == qvDevConfigMonoOffset) return number(static_cast<int16_t>(Word(27)));
    if (driveItems && item == qvDevConfigMonoAutoCal) {
        *out = Variant(static_cast<bool>(b[21] & 0x80));
        return S_OK;
    }
    if (driveItems && item == qvDevConfigMonoDriveType) return number(b[21] & 0x07);
    if (driveItems && item == qvDevConfigMonoLimitType) return number((b[21] >> 3) & 0x07);
    if (option) {
        for (const auto& f : kFlagItems)
            if (f.item == item) {
                *out = Variant(static_cast<bool>(flags & (1 << f.bit)));
                return S_OK;
            }
        for (const auto& f : kByteItems)
            if (f.item == item) return number(b[static_cast<size_t>(f.bit)]);
        // The wheel byte holds a letter or 0 for none; taking off 0x60 turns a, b, c and d into 1
        // to 4.
        if (m_nBlockFormat == 3 && item == qvDevConfigMonoFilterWheelType)
            return number(b[9] ? b[9] - 0x60 : 0);
        return E_INVALIDARG;
    }
    if (item == qvDevConfigMotorType) return number(b[static_cast<size_t>(kMotorBytes[position])]);
    if (item == qvDevConfigBinaryType)
        return number(b[static_cast<size_t>(kBinaryBytes[position])]);
    return E_INVALIDARG;
}

// Mirrors ReadItem's order of items and formats, so both accept the same items; a new item has to
// be added to both. It changes the edit copy only, and the board sees nothing until
// WriteToController.
HRESULT CQVAshfrondConfig::WriteItem(int32_t item, int32_t position, int32_t index,
                                     const Variant& value) {
    if (!inBounds(m_nBlockFormat, item, position, index)) return E_INVALIDARG;
    auto& b = m_abConfigBlock;
    const bool option = m_nBlockFormat != 4;
    const bool driveItems = m_nBlockFormat >= 3;
    const bool isFlag =
        (option && std::any_of(std::begin(kFlagItems), std::end(kFlagItems),
                               [&](const FlagItem& f) { return f.item == item; })) ||
        (driveItems && item == qvDevConfigMonoAutoCal);
    // A flag takes a boolean or an integer, any other item an integer.
    if (value.vt != VT_I4 && !(isFlag && value.vt == VT_BOOL)) {
        // Not an item of this format: refused whatever the value.
        Variant probe;
        // The trial read is only a test of whether the item exists in this format; its value is
        // dropped.
        if (FAILED(ReadItem(item, position, index, &probe))) return E_INVALIDARG;
        // A text (an edit's letters reach here as typed) is written as the
        // number it holds; one that holds none is refused and changes nothing.
        if (value.vt == VT_BSTR) {
            int32_t number = 0;
            const HRESULT converted = value.toInt32(&number);
            if (FAILED(converted)) return converted;
            // The second call gets an integer and so passes this branch, which limits the
            // recursion to one step. The text "300" for the address byte ends up as 255.
            return WriteItem(item, position, index, Variant(number));
        }
        return S_OK;
    }
    // Any non-zero flag is set: VARIANT_TRUE, a C-style 1 and an integer 1 alike.
    const int32_t v = !isFlag            ? value.lVal
                      : value.vt == VT_I4 ? (value.lVal != 0 ? 1 : 0)
                                          : (value.boolVal != VARIANT_FALSE ? 1 : 0);
    // The densities are unsigned and the offset signed 16-bit words, the
    // types and the address bytes, the drive and limit types three bits: a
    // number beyond its field is held at its ends, not wrapped to another value.
    if (item == qvDevConfigMonoGratingDensity) {
        SetWord(2 + 2 * gratingOf(m_nBlockFormat, position, index),
                static_cast<uint16_t>(std::clamp<int32_t>(v, 0, UINT16_MAX)));
    } else if (item == qvDevConfigIEEE488Addr) {
        b[31] = heldByte(v);
    } else if (item == qvDevConfigMonoOffset) {
        SetWord(27, static_cast<uint16_t>(
                        static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX))));
    } else if (driveItems && item == qvDevConfigMonoAutoCal) {
        b[21] = static_cast<uint8_t>(v ? (b[21] | 0x80) : (b[21] & ~0x80));
    } else if (driveItems && item == qvDevConfigMonoDriveType) {
        b[21] = static_cast<uint8_t>((b[21] & ~0x07) | std::clamp(v, 0, 7));
    } else if (driveItems && item == qvDevConfigMonoLimitType) {
        // Clears the three bits before setting them, so the neighbours survive: limit type 5
        // written to 0x8A gives 0x82 | 0x28, which is 0xAA.
        b[21] = static_cast<uint8_t>((b[21] & ~0x38) | (std::clamp(v, 0, 7) << 3));
    } else if (option) {
        for (const auto& f : kFlagItems)
            if (f.item == item) {
                const uint16_t bit = static_cast<uint16_t>(1 << f.bit);
                SetWord(10, static_cast<uint16_t>(v ? (Word(10) | bit) : (Word(10) & ~bit)));
                return S_OK;
            }
        for (const auto& f : kByteItems)
            if (f.item == item) {
                b[static_cast<size_t>(f.bit)] = heldByte(v);
                return S_OK;
            }
        if (m_nBlockFormat == 3 && item == qvDevConfigMonoFilterWheelType) {
            // The upper limit leaves room for the added 0x60, so the sum still fits the byte. Type
            // 0 is stored as plain 0 and not as 0x60, to match the read.
            const int32_t type = std::clamp(v, 0, UINT8_MAX - 0x60);
            b[9] = static_cast<uint8_t>(type ? type + 0x60 : 0);
            return S_OK;
        }
        return E_INVALIDARG;
    } else if (item == qvDevConfigMotorType || item == qvDevConfigBinaryType) {
        const bool motor = item == qvDevConfigMotorType;
        b[static_cast<size_t>(motor ? kMotorBytes[position] : kBinaryBytes[position])] =
            heldByte(v);
        // Keeps the option flags and slit types in step with the types.
        FlagsFromTypes();
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}
