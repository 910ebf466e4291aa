#include "hardware/QVHardware/mono/quadrel_config.h"

#include <cmath>
#include <cstring>

#include "hardware/QVHardware/config/config_pages.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"

using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

constexpr int32_t kOffsets = 33;
// Bytes of the motor-table layout that this controller does not keep.
constexpr int32_t kClearedBytes[] = {1, 6, 7, 8, 18, 19, 20, 22, 23, 24, 25, 26, 29, 30};

}  // namespace

void CQVQuadrelConfig::swapIntegers(std::array<uint8_t, 57>& block) {
    for (int offset : {2, 4, 10, 27, 12}) SwapWord(block, offset);
    const int32_t size = m_nBlockFormat == 2 ? 4 : 2;
    for (int32_t g = 0; g < 3; ++g) {
        uint8_t* at = block.data() + kOffsets + g * size;
        if (size == 4)
            SwapBytes32(at);
        else
            SwapBytes16(at);
    }
}

HRESULT CQVQuadrelConfig::ReadFromController() {
    HRESULT hr = ReadFirmwareVersions();
    if (SUCCEEDED(hr)) {
        m_nBlockFormat = IsFirmwareVersionAtLeast(2, 0) ? 2 : 1;
        m_nBlockLength = m_nBlockFormat == 2 ? 57 : 51;
        hr = ReadHardwareBlock();
        if (SUCCEEDED(hr)) {
            swapIntegers(m_abConfigBlock);
            ToOptionLayout();
        }
    }
    for (int32_t offset : kClearedBytes) m_abConfigBlock[static_cast<size_t>(offset)] = 0;
    return hr;
}

HRESULT CQVQuadrelConfig::WriteToController() {
    if (!BlockStands()) return E_UNEXPECTED;
    SetWord(27, 0);
    for (int32_t g = 0; g < 2; ++g) {
        Variant density;
        // The integer part in 16 bits; an erased density (not a number)
        // gives 0.
        if (SUCCEEDED(GetItem(qvDevConfigMonoGratingDensity, 0, g, density.put())))
            SetWord(2 + 2 * g, static_cast<uint16_t>(kestrola::hw::TruncInt32(density.fltVal)));
    }
    m_abConfigBlock[21] |= 0x02;
    SetWord(12, kOptionLayout);
    m_abRawBlock = m_abConfigBlock;
    swapIntegers(m_abRawBlock);
    return WriteHardwareBlock();
}

HRESULT CQVQuadrelConfig::ShowConfigurationDialog() {
    ReadForDialog();
    CQuadrelMonoConfigPage mono(u"Mono");
    RunDialog(mono);
    return S_OK;
}

HRESULT CQVQuadrelConfig::GetItem(int32_t item, int32_t index, int32_t sub,
                                  kestrola::com::VARIANT* value) {
    const bool grating = item == qvDevConfigMonoGratingDensity || item == qvDevConfigMonoOffset;
    if (grating ? (index > 0 || sub < 0 || sub > 2) : index > 0) return E_INVALIDARG;
    if (m_nBlockFormat < 0 || m_nBlockFormat > 2) return E_INVALIDARG;
    if (!value) return E_POINTER;
    Variant out;
    if (item == qvDevConfigMonoOffset) {
        if (m_nBlockFormat == 2) {
            int32_t offset = 0;
            std::memcpy(&offset, m_abConfigBlock.data() + kOffsets + 4 * sub, 4);
            out = Variant(offset);
        } else {
            int16_t offset = 0;
            std::memcpy(&offset, m_abConfigBlock.data() + kOffsets + 2 * sub, 2);
            out = Variant(int32_t(offset));
        }
    } else if (item == qvDevConfigMonoGratingDensity) {
        float density = 0;
        std::memcpy(&density, m_abConfigBlock.data() + densityOffset() + 4 * sub, 4);
        out = Variant(density);
    } else {
        // The other items are those of the Ashfrond option layout, at the
        // one position there is (an index of 0 or below names it).
        const int32_t format = m_nBlockFormat;
        m_nBlockFormat = 3;
        const HRESULT hr = CQVAshfrondConfig::GetItem(item, 0, sub, out.put());
        m_nBlockFormat = format;
        if (FAILED(hr)) return hr;
    }
    return kestrola::com::VariantCopy(value, &out);
}

HRESULT CQVQuadrelConfig::SetItem(int32_t item, int32_t index, int32_t sub,
                                  kestrola::com::VARIANT value) {
    const bool grating = item == qvDevConfigMonoGratingDensity || item == qvDevConfigMonoOffset;
    if (grating ? (index > 0 || sub < 0 || sub > 2) : index > 0) return E_INVALIDARG;
    if (m_nBlockFormat < 0 || m_nBlockFormat > 2) return E_INVALIDARG;
    // A flag (a check box of the "Mono" page) goes as VT_BOOL to the option
    // layout's writer, which stores it; other types are not stored.
    const bool flag = value.vt == VT_BOOL && !grating;
    if (value.vt == VT_BSTR) {
        // A text is written as the number it holds (a density as a real);
        // one that holds none is refused and changes nothing.
        Variant number(value);
        const HRESULT converted =
            number.changeType(item == qvDevConfigMonoGratingDensity ? VT_R4 : VT_I4);
        if (FAILED(converted)) return converted;
        return SetItem(item, index, sub, number);
    }
    if (value.vt != VT_I4 && value.vt != VT_R4 && !flag) return S_OK;
    if (item == qvDevConfigMonoOffset && value.vt == VT_I4) {
        if (m_nBlockFormat == 2) {
            std::memcpy(m_abConfigBlock.data() + kOffsets + 4 * sub, &value.lVal, 4);
        } else {
            const int16_t offset = static_cast<int16_t>(value.lVal);
            std::memcpy(m_abConfigBlock.data() + kOffsets + 2 * sub, &offset, 2);
        }
        return S_OK;
    }
    if (item == qvDevConfigMonoGratingDensity && value.vt == VT_R4) {
        std::memcpy(m_abConfigBlock.data() + densityOffset() + 4 * sub, &value.fltVal, 4);
        return S_OK;
    }
    const int32_t format = m_nBlockFormat;
    m_nBlockFormat = 3;
    const HRESULT hr = CQVAshfrondConfig::SetItem(item, 0, sub, value);
    m_nBlockFormat = format;
    return hr;
}
