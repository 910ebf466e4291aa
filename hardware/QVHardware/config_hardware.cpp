#include "hardware/QVHardware/config_hardware.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "hardware/support/com_error.h"
#include "hardware/support/error_prompt.h"
#include "platform/os/text.h"
#include "platform/os/win_constants.h"
#include "platform/os/clock.h"

using kestrola::com::Variant;

namespace {

void ask(const char16_t* text, const char16_t* caption) {
    QVErrorPrompt().Ask({text, caption, MB_OK});
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

}  // namespace

// --- primitives -----------------------------------------------------------------

CConfigHardwareBase::CConfigHardwareBase(const qvstream& stream) : m_Stream(stream) {}

CConfigHardwareBase::~CConfigHardwareBase() = default;

void CConfigHardwareBase::Wait(int32_t ms) {
    kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(ms));
}

void CConfigHardwareBase::FlushInput() {
    const HRESULT hr = m_Stream.FlushInput();
    if (FAILED(hr)) throw _com_error(hr);
}

void CConfigHardwareBase::SendText(const std::string& text) {
    m_Stream << text.c_str() << qvsendRaw;
}

void CConfigHardwareBase::SendTerminated(const std::string& text) {
    m_Stream << text.c_str() << qvsendNullTerm;
}

std::string CConfigHardwareBase::ReadPort(const Variant& count) {
    auto* port = m_Stream.GetCommInterface();
    if (!port) throw _com_error(E_POINTER);
    Variant reply;
    HRESULT hr;
    {
        auto lock = m_Stream.LockCommand();
        hr = port->ReadData(count, reply.put());
    }
    // Nothing within the time-out is an answer that matches nothing.
    if (hr == E_ABORT) {
        m_bTimedOut = true;
        return {};
    }
    if (FAILED(hr)) throw _com_error(hr);
    std::u16string text;
    if (reply.vt == VT_EMPTY || FAILED(reply.toText(&text))) return {};
    return kestrola::os::utf16ToCp1252(text);
}

char CConfigHardwareBase::ReadByte() {
    const std::string byte = ReadPort(Variant(int32_t{1}));
    return byte.empty() ? 0 : byte[0];
}

void CConfigHardwareBase::ReadBytes(char* buffer, int32_t n) {
    for (int32_t i = 0; i < n; ++i) buffer[i] = ReadByte();
    buffer[n] = 0;
}

// Read from the port itself: the stream's reply read keeps its last reply
// when nothing comes, which would hand an earlier answer out as this one.
std::string CConfigHardwareBase::ReadReplyText() {
    return ReadPort(Variant::missing());
}

void CConfigHardwareBase::SetTimeout(int32_t ms) {
    m_Stream.SetTimeout(Variant(ms));
}

int32_t CConfigHardwareBase::GetInterface() {
    ask(u"CConfigHardwareBase::GetInterface called.  Not implemented", u"");
    return 1;
}

int32_t CConfigHardwareBase::GetChannelNumber() {
    ask(u"CConfigHardwareBase::GetChannelNumber called.  Not implemented", u"");
    return 1;
}

// --- identification -----------------------------------------------------------------

CConfigHardware::CConfigHardware(void*, const qvstream& stream) : CConfigHardwareBase(stream) {}

CConfigHardware::~CConfigHardware() = default;

int32_t CConfigHardware::EstablishCommunication() {
    SetTimeout(1000);
    auto probe = [&] {
        FlushInput();
        SendText(" ");
        return ReadByte();
    };
    for (int attempt = 1; attempt <= 10; ++attempt) {
        const char answer = probe();
        if (answer == '*') {
            Wait(500);
            FlushInput();
            SendText("\xF7");
            if (ReadByte() == '=') startMainProgram();
        } else if (answer == 'B') {
            startMainProgram();
            const char again = probe();
            if (again == 'F' || again == 'f') {
                FlushInput();
                return 1;
            }
        } else if (answer == 'F' || answer == 'f') {
            FlushInput();
            return 1;
        } else {
            FlushInput();
            if (attempt == 3) restartController();
        }
    }
    return 0;
}

void CConfigHardware::startMainProgram() {
    SendTerminated("O2000");
    Wait(500);
    for (int i = 0; i < 5; ++i)
        if (ReadByte() == '*') break;
}

void CConfigHardware::restartController() {
    const int32_t kind = GetInterface();
    if (kind == 1) {
        SendText("\xF8");
        SendText("\xDE");
    } else if (kind == 2) {
        SendText("\xDE");
    } else {
        return;
    }
    Wait(750);
    FlushInput();
}

int32_t CConfigHardware::ReadControllerIdentity() {
    SendText("z");
    const char status = ReadByte();
    std::string text = ReadReplyText();
    if (status != 'o') return 0;
    m_strIdentity = text.substr(0, 127);
    classify();
    return 1;
}

int32_t CConfigHardware::ReadMainVersion() {
    SendText("y");
    const char status = ReadByte();
    std::string text = ReadReplyText();
    if (status != 'o') return 0;
    m_strMainVersion = text.substr(0, 127);
    return 1;
}

void CConfigHardware::classify() {
    static const struct {
        const char* key;
        const char* name;
        bool block;
    } kTable[] = {{"PXN2", "Ordavex 2", false},  {"Ashfrond", "QV/ZAVO 232", true},
                  {"ASHGROVE", "Dreskel", true}, {"CCD", "CCD Detector", false},
                  {"QUADREL", "QUADREL", true},  {"Ordavex", "Ordavex", false}};
    for (const auto& row : kTable) {
        if (m_strIdentity.find(row.key) == std::string::npos) continue;
        m_strName = row.name;
        m_bHasBlock = row.block;
        return;
    }
    m_strName = "UNKNOWN";
    m_bHasBlock = false;
}

void CConfigHardware::SetControllerKindFromName() {
    if (m_nKind != 0) return;
    if (m_strName == "CCD Detector")
        m_nKind = 1;
    else if (m_strName == "Dreskel")
        m_nKind = 2;
    else if (m_strName == "QV/ZAVO 232")
        m_nKind = (m_nInterfaceByte == 13 || m_nInterfaceByte == 19) ? 7 : 4;
    else if (m_strName == "Ordavex")
        m_nKind = 5;
    else if (m_strName == "Ordavex 2")
        m_nKind = 6;
    else if (m_strName == "QUADREL")
        m_nKind = 8;
}

// --- boot program and PROM -----------------------------------------------------------

int32_t CConfigHardware::enterBootOnce() {
    SendText("B");
    Wait(200);
    SetTimeout(333);
    char answer = 0;
    try {
        answer = ReadByte();
    } catch (const _com_error&) {
    }
    SetTimeout(1000);
    if (answer == 'b' || answer == 'e') {
        SendText("Z");
        Wait(200);
    }
    SendText("\xDE");
    Wait(1500);
    FlushInput();
    for (int attempt = 0; attempt < 11; ++attempt) {
        SendText(" ");
        Wait(500);
        const char c = ReadByte();
        if (c == '*') {
            SendText("\xF7");
            Wait(200);
            SendText(" ");
            if (ReadByte() == '=') return 1;
        } else if (c == 'B') {
            return 1;
        } else {
            FlushInput();
        }
    }
    return 0;
}

int32_t CConfigHardware::enterBoot() {
    if (enterBootOnce()) return 1;
    return EstablishCommunication() ? enterBootOnce() : 0;
}

bool CConfigHardware::readPromText(uint16_t address, int32_t count, std::string* text) {
    SetTimeout(1000);
    text->clear();
    for (int32_t i = 0; i < count; ++i) {
        SendTerminated("R" + hex(static_cast<uint32_t>(address + i)));
        std::string answer;
        for (int n = 0; n < 32; ++n) {
            const char c = ReadByte();
            if (c == 0) break;
            answer.push_back(c);
        }
        char* end = nullptr;
        const unsigned long value = std::strtoul(answer.c_str(), &end, 16);
        if (answer.empty() || end == answer.c_str()) return false;
        text->push_back(static_cast<char>(value & 0xFF));
    }
    return true;
}

int32_t CConfigHardware::identifyProm() {
    m_nPromMajor = m_nPromMinor = 0;
    m_bProm25 = m_bOldProm = false;
    m_nFormat = 1;
    static const struct {
        uint16_t address;
        int32_t offset, code;
        const char* name;
    } kProms[] = {{0x2004, 5, 1, "ASHGROVE"}, {0xFF40, 6, 2, "Ashfrond"},
                  {0x0000, 6, 3, "Ordavex"},  {0xFF40, 6, 6, "Brannick"},
                  {0xFF40, 7, 8, "QUADREL"},  {0x2004, 5, 9, "Harlune"}};
    for (const auto& prom : kProms) {
        const int32_t count = prom.offset + static_cast<int32_t>(std::strlen(prom.name));
        std::string text;
        if (!readPromText(prom.address, count, &text)) return 0;
        if (strcasecmp(text.substr(static_cast<size_t>(prom.offset)).c_str(), prom.name) != 0)
            continue;
        int major = 0, minor = 0;
        if (text.size() > 1 && std::sscanf(text.c_str() + 1, "%d.%d", &major, &minor) == 2) {
            m_nPromMajor = major;
            m_nPromMinor = minor;
            m_nFormat = prom.code;
        }
        break;
    }
    m_nFieldSet = m_nFormat;
    switch (m_nFormat) {
        case 1:
            if (m_nPromMajor < 3 || (m_nPromMajor == 3 && m_nPromMinor == 0)) m_bOldProm = true;
            if (m_nPromMajor > 3) m_nFormat = m_nFieldSet = 5;
            readInterfaceByte();
            break;
        case 2:
            readInterfaceByte();
            if (m_nPromMajor == 3 && m_nPromMinor == 0) {
                ask(u"Version 3.0 of Ashfrond PROM Detected.\nThis Version is Invalid!\nPlease "
                    u"Replace "
                    u"it with Version 3.1 or Later.",
                    u"Error");
                return 5;
            }
            if (m_nPromMajor < 2 || (m_nPromMajor == 2 && m_nPromMinor <= 4))
                m_bOldProm = true;
            else if (m_nPromMajor == 2)
                m_bProm25 = true;
            else
                spectrometerQuestion(4);
            break;
        case 3:
            ask(u"A Ordavex Controller Was Detected.\nIt Cannot be configured by this Program.",
                u"Error");
            readInterfaceByte();
            return 4;
        case 6:
            readInterfaceByte();
            spectrometerQuestion(7);
            break;
        case 8:
            m_bOldQuadrel = true;
            if (m_nPromMajor > 1) {
                m_nFormat = 10;
                m_bOldQuadrel = false;
            }
            readInterfaceByte();
            break;
        default:
            break;
    }
    return 1;
}

void CConfigHardware::spectrometerQuestion(int32_t newFieldSet) {
    m_nFieldSet = newFieldSet;
    if (m_nInterfaceByte == 0) return;
    const char16_t* caption = u"Enhanced QV/ZAVO Interface";
    if (QVErrorPrompt().Ask({u"Detected Interface is Configured for a Spectrometer.\nIs this "
                             u"correct?",
                             caption, MB_YESNO}) != IDNO)
        return;
    if (QVErrorPrompt().Ask({u"Edit Hardware Configuration in Standard Mode?\nClick Yes for "
                             u"Standard or No for Extended",
                             caption, MB_YESNO}) != IDNO)
        return;
    m_bExtendedEdit = true;
    m_nFormat = newFieldSet;
    m_nKind = 10;
}

size_t CConfigHardware::ImageLength() const {
    return m_nFormat == 10 ? 57 : m_nFormat == 8 ? 51 : 32;
}

void CConfigHardware::readInterfaceByte() {
    SendText("I");
    SetTimeout(1000);
    const size_t n = ImageLength();
    for (size_t i = 0; i < n; ++i) {
        const char c = ReadByte();
        if (i == 0) m_nInterfaceByte = static_cast<uint8_t>(c);
    }
}

// False when a byte of the image never came: the controller stopped
// answering, and what arrived is no configuration. The read ends at that
// byte rather than waiting a time-out for each one still missing.
bool CConfigHardware::readImage() {
    SendText("I");
    SetTimeout(1000);
    m_Image.fill(0);
    const size_t n = ImageLength();
    m_bTimedOut = false;
    for (size_t i = 0; i < n && !m_bTimedOut; ++i) m_Image[i] = static_cast<uint8_t>(ReadByte());
    if (m_bTimedOut) return false;
    SwapByteOrder(m_Image);
    if (m_nFormat == 10) {
        for (size_t at : {33u, 37u, 41u}) {
            int32_t value;
            std::memcpy(&value, &m_Image[at], 4);
            value = std::clamp(value, -9999999, 9999999);
            std::memcpy(&m_Image[at], &value, 4);
        }
    }
    return true;
}

int32_t CConfigHardware::writeImage() {
    std::array<uint8_t, 68> copy = m_Image;
    SwapByteOrder(copy);
    SetTimeout(3000);
    bool accepted = true;
    for (size_t i = 0; i < ImageLength(); ++i) {
        SendText("D");
        SendTerminated(hex(copy[i]));
        Wait(50);
        SendTerminated(hex(static_cast<uint32_t>(i)));
        if (ReadByte() != 2) accepted = false;
    }
    return accepted ? 1 : 0;
}

int32_t CConfigHardware::ReadConfiguration() {
    if (!enterBoot()) return 7;
    const int32_t prom = identifyProm();
    if (prom != 1) return prom;
    SendText("F");
    if (ReadByte() != 2) return 8;
    // A configuration cut short is not converted: the block keeps what it held.
    if (!readImage()) return 0;
    if (m_nFormat == 2 || m_nFormat == 6 || m_nFormat == 8 || m_nFormat == 10)
        ToStandardView();
    else if (m_nFormat == 4 || m_nFormat == 7)
        ToExtendedView();
    ImageToBlock();
    m_SavedBlock = m_Block;
    m_SavedA = m_ExtraA;
    m_SavedB = m_ExtraB;
    return 1;
}

int32_t CConfigHardware::WriteConfiguration() {
    BlockToImage();
    if (!enterBoot()) return 7;
    SendText("F");
    if (ReadByte() != 2) return 8;
    if (!writeImage()) return 10;
    SendText("K");
    if (ReadByte() != 2) return 11;
    return 1;
}

// --- blocks -------------------------------------------------------------------------------

void CConfigHardware::GetConfigurationBlock(void* destination, size_t size) const {
    if (size == sizeof m_Block) std::memcpy(destination, m_Block.data(), size);
}

void CConfigHardware::GetExtraBlockA(void* destination, size_t size) const {
    if (size == sizeof m_ExtraA) std::memcpy(destination, m_ExtraA.data(), size);
}

void CConfigHardware::GetExtraBlockB(void* destination, size_t size) const {
    if (size == sizeof m_ExtraB) std::memcpy(destination, m_ExtraB.data(), size);
}

void CConfigHardware::SetConfigurationBlocks(const Block& block, const Extra& extraB,
                                             const Extra& extraA) {
    m_Block = block;
    m_ExtraB = extraB;
    m_ExtraA = extraA;
}

void CConfigHardware::SetConfigurationBlock(const void* source, size_t size) {
    if (size == sizeof m_Block) std::memcpy(m_Block.data(), source, size);
}

void CConfigHardware::SetExtraBlockA(const void* source, size_t size) {
    if (size == sizeof m_ExtraA) std::memcpy(m_ExtraA.data(), source, size);
}

void CConfigHardware::SetExtraBlockB(const void* source, size_t size) {
    if (size == sizeof m_ExtraB) std::memcpy(m_ExtraB.data(), source, size);
}

bool CConfigHardware::HasFilterWheel() const {
    return m_Block[10] != 0 || m_Block[34] != 0;
}

int32_t CConfigHardware::GetGratingDensity(int32_t mono, int32_t grating) const {
    if ((mono != 0 && mono != 1) || (grating != 1 && grating != 2)) return 0;
    return m_Block[static_cast<size_t>(21 + 24 * mono + grating - 1)];
}

int32_t CConfigHardware::GetMonoType(int32_t monoFlag) const {
    return m_Block[monoFlag ? 40 : 16];
}

std::string CConfigHardware::GetInterfaceDescription() {
    const int32_t kind = GetInterface();
    const int32_t channel = GetChannelNumber();
    if (kind == 1) return "COM Port " + std::to_string(channel);
    if (kind == 2) return "GPIB Device " + std::to_string(channel);
    return "Unknown Interface";
}
