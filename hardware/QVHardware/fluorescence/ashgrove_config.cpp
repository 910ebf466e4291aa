/*
 * Reads, edits and writes back a 57-byte configuration block held in memory. A read leaves the
 * block's 16-bit fields in host byte order and picks format 1 or 2 from the firmware version.
 * GetItem and SetItem check position and index, then use the byte and bit layout here or hand the
 * item to the inherited ReadItem and WriteItem. A write builds a copy in the board's byte order
 * and sends that, so the block in memory stays in host order throughout. The dialog path reads,
 * runs the sheet, sends a text and then discards what came in meanwhile.
 */
#include "hardware/QVHardware/fluorescence/ashgrove_config.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "hardware/QVHardware/config/config_pages.h"
#include "platform/os/clock.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {
// Offset of the first byte of each 16-bit field. The offsets turn odd at 23 because byte 22 is a
// single byte of flags. Entry 23 stands for bytes 23 and 24, the first high-voltage limit.
constexpr int32_t kWords[] = {2, 4, 6, 8, 10, 12, 23, 25, 27, 29};

// The byte and nibble of a format-2 type item of monochromator `m`.
bool nibbleOf(int32_t item, int32_t m, int32_t* byte, bool* high) {
    // Each monochromator has four bytes from 14 on, two types to a byte. For m = 1 the limit type
    // is 15 + 4 = 19, upper nibble. With m held to 0 or 1 by inBounds, the last byte reached is
    // 21, just below the flags in byte 22.
    switch (item) {
        case qvDevConfigMonoSlitTypeFEn:
            *byte = 14, *high = false;
            break;
        case qvDevConfigMonoDriveType:
            *byte = 14, *high = true;
            break;
        case qvDevConfigMonoSlitTypeSEn:
            *byte = 15, *high = false;
            break;
        case qvDevConfigMonoLimitType:
            *byte = 15, *high = true;
            break;
        case qvDevConfigMonoSlitTypeFEx:
            *byte = 16, *high = false;
            break;
        case qvDevConfigMonoFilterWheelType:
            *byte = 16, *high = true;
            break;
        case qvDevConfigMonoSlitTypeSEx:
            *byte = 17, *high = false;
            break;
        default:
            // The outputs are left unset or untouched here, so callers may use them only after a
            // true result.
            return false;
    }
    *byte += 4 * m;
    return true;
}
// The positions and grating indexes each item has on the pages.
bool inBounds(int32_t item, int32_t position, int32_t index) {
    // Grating density is the one item whose index is checked; for the others the index is ignored.
    if (item == qvDevConfigMonoGratingDensity)
        return position >= 0 && position <= 1 && index >= 0 && index <= 1;
    if (item == qvDevConfigHighVoltageInst || item == qvDevConfigHighVoltageLimit)
        return position >= 0 && position < 2;
    // Five accessories fill bits 3 to 7 of byte 22, so position 4 is the last that fits.
    if (item == qvDevConfigSysAccsyInst) return position >= 0 && position < 5;
    return position >= 0 && position <= 1;
}

}  // namespace

// The Ashgrove controllers keep and exchange the whole 57-byte block.
CQVAshgroveConfig::CQVAshgroveConfig(const qvstream& stream, CQVControllerBase* controller)
    : CQVAshfrondConfig(stream, controller) {
    m_nBlockLength = 57;
}

CQVAshgroveConfig::~CQVAshgroveConfig() = default;

// Exchanging the two bytes of each field is its own inverse, so one routine serves both
// directions. Bytes 03 E8 from the board become E8 03, which readItem takes as 1000.
void CQVAshgroveConfig::swapWords(std::array<uint8_t, 57>& block) {
    for (int32_t at : kWords)
        std::swap(block[static_cast<size_t>(at)], block[static_cast<size_t>(at + 1)]);
}

// Takes a block already in host order, so nothing is swapped here. Format and completeness are set
// as well, since GetItem and SetItem depend on the format.
void CQVAshgroveConfig::LoadBlock(const std::array<uint8_t, 57>& block, int32_t major,
                                  int32_t minor) {
    m_abConfigBlock = block;
    m_abRawBlock = block;
    m_nFirmwareMajor = major;
    m_nFirmwareMinor = minor;
    m_bBlockComplete = true;
    m_nBlockFormat = 1;
    m_nFormat = IsFirmwareVersionAtLeast(4, 0) ? 2 : 1;
}

HRESULT CQVAshgroveConfig::ReadFromController() {
    // The versions come first because the format chosen at the end depends on them.
    HRESULT hr = ReadFirmwareVersions();
    if (FAILED(hr)) return hr;
    hr = ReadHardwareBlock();
    if (FAILED(hr)) return hr;
    // Swapped exactly once for each successful read; a second swap would turn the fields back to
    // the board's order.
    swapWords(m_abConfigBlock);
    m_nBlockFormat = 1;
    m_nFormat = IsFirmwareVersionAtLeast(4, 0) ? 2 : 1;
    return S_OK;
}

std::array<uint8_t, 57> CQVAshgroveConfig::SendBuffer() const {
    std::array<uint8_t, 57> copy = m_abConfigBlock;
    // Keeps the five address bits and puts 101 above them: address 5 becomes 0xA5. Byte 31 lies
    // outside the swapped fields, so the swap that follows does not move it.
    copy[31] = static_cast<uint8_t>((copy[31] & 0x1F) | 0xA0);
    swapWords(copy);
    return copy;
}

HRESULT CQVAshgroveConfig::WriteToController() {
    // A block not read whole (its bytes partly cleared) never reaches the board.
    if (!BlockStands()) return E_UNEXPECTED;
    // The block in memory gets the same address byte as the copy that is sent, so the two agree
    // after the write.
    m_abConfigBlock[31] = static_cast<uint8_t>((m_abConfigBlock[31] & 0x1F) | 0xA0);
    // The block write sends the send buffer and compares the read-back with it.
    m_abRawBlock = SendBuffer();
    return WriteHardwareBlock();
}

HRESULT CQVAshgroveConfig::readItem(int32_t item, int32_t p, Variant* out) {
    auto& b = m_abConfigBlock;
    const uint8_t flags = b[22];
    // Low byte first, which holds only after the swap: E8 03 gives 0x03E8, or 1000.
    auto word = [&](int32_t at) {
        return int32_t(b[static_cast<size_t>(at)] | b[static_cast<size_t>(at + 1)] << 8);
    };
    // Items that format 2 does not place itself fall through to the switch, which both formats
    // share.
    if (m_nFormat == 2) {
        int32_t byte = 0;
        bool high = false;
        if (item == qvDevConfigMonoAutoCal) {
            *out = Variant((b[static_cast<size_t>(17 + 4 * p)] & 0x80) != 0);
            return S_OK;
        }
        if (nibbleOf(item, p, &byte, &high)) {
            const uint8_t v = b[static_cast<size_t>(byte)];
            *out = Variant(int32_t(high ? v >> 4 : v & m_nNibbleMask));
            return S_OK;
        }
        if (item == qvDevConfigIEEE488Addr) {
            *out = Variant(int32_t(b[31] & 0x1F));
            return S_OK;
        }
        if (item == qvDevConfigMonoType) {
            *out = Variant(int32_t(b[static_cast<size_t>(p)]));
            return S_OK;
        }
    }
    switch (item) {
        // Byte 22 holds the flags: bits 0 and 1 for the two high voltages, bit 2 for the
        // acquisition module, bits 3 to 7 for the accessories.
        case qvDevConfigHighVoltageInst:
            *out = Variant((flags >> p & 1) != 0);
            return S_OK;
        case qvDevConfigAcqModuleInst:
            *out = Variant((flags & 0x04) != 0);
            return S_OK;
        case qvDevConfigSysAccsyInst:
            *out = Variant((flags >> (3 + p) & 1) != 0);
            return S_OK;
        // The two limits are the words at bytes 23 and 25.
        case qvDevConfigHighVoltageLimit:
            *out = Variant(word(23 + 2 * p));
            return S_OK;
        default:
            return ReadItem(item, p, 0, out);
    }
}

// Sorts the value into number or flag, then tests that kind together with the item in each branch.
// A flag given for a number item therefore matches none of them and reaches the end of the method.
HRESULT CQVAshgroveConfig::writeItem(int32_t item, int32_t p, const Variant& value) {
    auto& b = m_abConfigBlock;
    int32_t number = 0;
    // A flag is kept out of the number conversion, so isNumber and isFlag are never both true.
    const HRESULT converted = value.vt == VT_BOOL ? E_FAIL : value.toInt32(&number);
    const bool isNumber = SUCCEEDED(converted);
    const bool isFlag = value.vt == VT_BOOL;
    // A text that holds no number is refused and stores nothing.
    if (value.vt == VT_BSTR && !isNumber) return converted;
    const bool on = isFlag && value.boolVal != VARIANT_FALSE;
    // A number beyond its field is held at the field's ends, not wrapped.
    const auto held = [&](int32_t high) { return std::clamp<int32_t>(number, 0, high); };
    auto setWord = [&](int32_t at, int32_t v) {
        b[static_cast<size_t>(at)] = static_cast<uint8_t>(v & 0xFF);
        b[static_cast<size_t>(at + 1)] = static_cast<uint8_t>((v >> 8) & 0xFF);
    };
    // Writes `on`, which has a meaning only for a flag value, so each caller tests isFlag first.
    auto setBit = [&](size_t at, int bit) {
        b[at] = static_cast<uint8_t>(on ? b[at] | (1 << bit) : b[at] & ~(1 << bit));
    };
    if (m_nFormat == 2) {
        int32_t byte = 0;
        bool high = false;
        if (isNumber && nibbleOf(item, p, &byte, &high)) {
            uint8_t& v = b[static_cast<size_t>(byte)];
            // The other nibble belongs to another item and is kept. Writing 20 as the drive type
            // over 0x35 is held to 15 and gives 0xF5.
            v = high ? static_cast<uint8_t>((v & 0x0F) | held(0x0F) << 4)
                     : static_cast<uint8_t>((v & 0xF0) | held(0x0F));
            return S_OK;
        }
        if (isNumber && item == qvDevConfigIEEE488Addr) {
            b[31] = static_cast<uint8_t>(held(0x1F) | 0xA0);
            return S_OK;
        }
        if (isNumber && item == qvDevConfigMonoType) {
            b[static_cast<size_t>(p)] = static_cast<uint8_t>(held(UINT8_MAX));
            return S_OK;
        }
        if (isFlag && item == qvDevConfigMonoAutoCal) {
            // Bit 7 shares its byte with a slit type in the low nibble, and both writes leave the
            // other's bits alone.
            setBit(static_cast<size_t>(17 + 4 * p), 7);
            return S_OK;
        }
    }
    if (isNumber && item == qvDevConfigIEEE488Addr) {
        b[31] = static_cast<uint8_t>(held(UINT8_MAX));
        return S_OK;
    }
    if (isNumber && item == qvDevConfigHighVoltageLimit) {
        setWord(23 + 2 * p, held(UINT16_MAX));
        return S_OK;
    }
    if (isFlag && item == qvDevConfigHighVoltageInst) {
        setBit(22, p);
        return S_OK;
    }
    if (isFlag && item == qvDevConfigAcqModuleInst) {
        setBit(22, 2);
        return S_OK;
    }
    if (isFlag && item == qvDevConfigSysAccsyInst) {
        setBit(22, 3 + p);
        return S_OK;
    }
    // Another value type: ignored from firmware 4 on; before it the shared
    // writer answers for it (refused for an item it does not hold).
    if (!isNumber && !isFlag && m_nFormat == 2) return S_OK;
    return WriteItem(item, p, 0, value);
}

HRESULT CQVAshgroveConfig::GetItem(int32_t item, int32_t position, int32_t index,
                                   kestrola::com::VARIANT* value) {
    if (!value) return E_POINTER;
    if (!inBounds(item, position, index) || (m_nFormat != 1 && m_nFormat != 2))
        return E_INVALIDARG;
    Variant out;
    const HRESULT hr = item == qvDevConfigMonoGratingDensity ? ReadItem(item, position, index, &out)
                                                             : readItem(item, position, &out);
    // On failure the caller's variant is left as it was; it is filled only from a successful read.
    if (FAILED(hr)) return hr;
    return kestrola::com::VariantCopy(value, &out);
}

HRESULT CQVAshgroveConfig::SetItem(int32_t item, int32_t position, int32_t index,
                                   kestrola::com::VARIANT value) {
    if (!inBounds(item, position, index) || (m_nFormat != 1 && m_nFormat != 2))
        return E_INVALIDARG;
    const Variant copy(value);
    if (item == qvDevConfigMonoGratingDensity) return WriteItem(item, position, index, copy);
    return writeItem(item, position, copy);
}

int32_t CQVAshgroveConfig::RunConfigurationSheet() {
    // Pages, sheet and dialog are handed on by address, so they have to live until DoModal
    // returns, which these locals do.
    CGeneralConfigPage general(u"General");
    general.m_strBootVersion = Identity();
    general.m_strMainVersion = MainVersion();
    CAshgroveMonoConfigPage mono1(u"Mono 1", 0), mono2(u"Mono 2", 1);
    CAccessoriesConfigPage accessories(u"System Accessory");
    CQVPropertySheet sheet;
    for (CControllerConfigPage* page :
         std::initializer_list<CControllerConfigPage*>{&general, &mono1, &mono2, &accessories}) {
        page->SetConfigComponent(this);
        sheet.AddPage(page);
    }
    CControllerConfigDlg dialog(this);
    dialog.SetPropertySheet(&sheet);
    return dialog.DoModal();
}

HRESULT CQVAshgroveConfig::ShowConfigurationDialog() {
    ReadForDialog();
    // OK and Cancel both lead on to the text below, as the result is not looked at.
    RunConfigurationSheet();
    SendTextNullTerm("O2000");
    // The pause comes before the flush, so input that arrives in this half second is discarded and
    // not taken for the answer to a later command.
    kestrola::os::currentClock().sleepFor(std::chrono::milliseconds(500));
    FlushInput();
    return S_OK;
}
