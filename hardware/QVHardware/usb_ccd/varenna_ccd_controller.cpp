#include "hardware/QVHardware/usb_ccd/varenna_ccd_controller.h"

#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "hardware/support/error_prompt.h"

#include <cmath>
#include <cstring>

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

namespace {

double asDouble(const Variant& value) {
    double d = 0;
    value.toDouble(&d);
    return d;
}

uint16_t biasCounts(double volts) {
    return static_cast<uint16_t>(
        kestrola::hw::TruncInt32(volts / CQVOEMVarennaCCDCtrlr::kBiasVoltsPerCount + 0.5));
}

}  // namespace

// The value as a 32-bit integer; false when none holds it (out of range,
// not a number), which must not reach the head's memory as 0.
bool CQVOEMVarennaCCDCtrlr::WholeHeadValue(const Variant& value, int32_t* out) {
    Variant copy;
    kestrola::com::VariantCopy(&copy, &value);
    if (FAILED(copy.changeType(VT_I4))) return false;
    *out = copy.lVal;
    return true;
}

CQVOEMVarennaCCDCtrlr::CQVOEMVarennaCCDCtrlr(const qvstream& stream) : CQVOEMCCD(stream) {
    m_lastRedOffset = Variant(0.0);
    m_dummyPixels = 0;
    m_frameWidth = 696;
    m_frameHeight = 492;
    m_chipInfo.activeX = 659;
    m_chipInfo.activeY = 492;
    m_sensorType = 3;
    m_strControllerName = u"Varenna Controller(ICX414)";
    m_rowStartOffset = 0;
    m_gainStep = 1;
    m_gainLimit = 64;
    BuildGainList();
    m_specificParameters = {{1001, u"Bias"},
                            {1002, u"Red Offset"},
                            {1003, u"Gain E2Prom"},
                            {1004, u"Bias E2Prom"},
                            {1005, u"Red Offset E2Prom"},
                            {1006, u"Serial Number E2Prom"}};
    m_specificCursor = m_specificParameters.end();
}

CQVOEMVarennaCCDCtrlr::~CQVOEMVarennaCCDCtrlr() = default;

CQVAreaInfo CQVOEMVarennaCCDCtrlr::FullChipGeometry() const {
    CQVAreaInfo area;
    area.xSize = m_chipInfo.activeX;
    area.ySize = m_chipInfo.activeY;
    area.xBin = area.yBin = 1;
    return area;
}

std::vector<std::filesystem::path> CQVOEMVarennaCCDCtrlr::InitTableFiles() {
    const std::filesystem::path folder = GetSupportFilesPath();
    return {folder / ("PixelRam" + m_sensorName), folder / ("ScanRam" + m_sensorName),
            folder / ("StartState" + m_sensorName)};
}

HRESULT CQVOEMVarennaCCDCtrlr::SetBinning(int32_t xBin, int32_t yBin) {
    if (!m_fullChip || (m_fullChip->xBin == xBin && m_fullChip->yBin == yBin)) return S_OK;
    if (xBin < 1 || yBin < 1) return S_OK;
    std::string suffix;
    if (xBin == 2) suffix = "Bin2X2";
    else if (xBin == 3 && yBin == 3) suffix = "Bin3X3";
    else if (xBin == 3 && yBin == 43) suffix = "Bin3X43";
    else if (xBin == 4 && yBin == 4) suffix = "Bin4x4";
    else if (xBin == 4 && yBin == 129) suffix = "Bin4x129";
    const std::filesystem::path folder = GetSupportFilesPath();
    // Without its tables the board does not bin this way: the frame keeps its
    // size, so a later try loads them again.
    if (!ReadStateFiles({folder / ("PixelRam" + m_sensorName + suffix),
                         folder / ("ScanRam" + m_sensorName + suffix),
                         folder / ("StartState" + m_sensorName)}))
        return Fail(E_FAIL, "A table file of the binning is missing",
                    "CQVOEMVarennaCCDCtrlr::SetBinning");
    CQVAreaInfo geometry = *m_fullChip;
    geometry.areaNumber = 0;
    geometry.xBin = xBin;
    geometry.yBin = yBin;
    geometry.data = nullptr;
    CreateFullChipArea(geometry);
    return S_OK;
}

size_t CQVOEMVarennaCCDCtrlr::FrameBytes() const {
    const int32_t xBin = m_fullChip ? std::max(1, m_fullChip->xBin) : 1;
    const int32_t yBin = m_fullChip ? std::max(1, m_fullChip->yBin) : 1;
    return size_t(m_frameWidth / xBin) * size_t(m_frameHeight / yBin) * 2 *
           size_t(std::max(1, m_samplesPerPixel));
}

HRESULT CQVOEMVarennaCCDCtrlr::ReadData() { return CQVOEMCCD::ReadData(); }

HRESULT CQVOEMVarennaCCDCtrlr::RearrangeData(IQVDataProvider* data) {
    if (!data || !m_fullChip) return E_POINTER;
    Variant pointer;
    if (FAILED(data->GetDataPtr(pointer.put())) || !pointer.byref) return E_POINTER;
    auto* out = static_cast<int32_t*>(pointer.byref);
    const CQVAreaInfo& area = *m_fullChip;
    const int32_t xBin = std::max(1, area.xBin);
    const int32_t rows = area.Rows(), columns = area.Columns();
    const size_t samples = m_frame.size();
    if (m_samplesPerPixel > 1) {
        // The mean of each pixel's samples, in place from the start: every
        // pixel of the frame, since the rows below read their reference
        // pixels from the frame's overscan.
        const size_t n = size_t(m_samplesPerPixel);
        const int32_t yBin = std::max(1, area.yBin);
        const size_t framePixels = std::max(size_t(rows) * size_t(columns),
                                            size_t(std::max(0, m_frameWidth / xBin)) *
                                                size_t(std::max(0, m_frameHeight / yBin)));
        const size_t pixels = std::min(framePixels, samples / n);
        for (size_t i = 0; i < pixels; ++i) {
            uint32_t sum = 0;
            for (size_t k = 0; k < n; ++k) sum += m_frame[i * n + k];
            m_frame[i] = static_cast<uint16_t>(sum / n);
        }
    }
    if (m_bytesPerSample == 4) {
        std::memcpy(out, m_frame.data(), std::min(size_t(rows) * size_t(columns) * 4, samples * 2));
        return 0;
    }
    if (m_bytesPerSample != 2) {
        QVErrorPrompt().Ask({u"Unsupported Data Type", u"Error", MB_OK});
        return Fail(E_FAIL, "Unsupported Data Type", "CQVOEMVarennaCCDCtrlr::RearrangeData");
    }
    if (m_sensorType != 3 && m_sensorType != 4) return 0;
    const size_t stride = size_t(m_frameWidth / xBin);
    auto sample = [&](size_t i) -> int32_t { return i < samples ? m_frame[i] : 0; };
    for (int32_t r = 0; r < rows; ++r) {
        const size_t s = size_t(r) * stride;
        int32_t offset = 0;
        if (m_overscanPixels != 0) {
            const size_t start = static_cast<size_t>(
                double(s) + area.xSize / xBin + (m_overscanPixels - 16) / 2.0 / xBin + 1.5);
            const int32_t count = static_cast<int32_t>(16 / xBin + 0.5);
            int32_t sum = 0;
            for (int32_t k = 0; k < count; ++k) sum += sample(start + size_t(k));
            offset = count > 0 ? sum / count - 512 : 0;
        }
        for (int32_t c = 0; c < columns; ++c)
            out[size_t(r) * size_t(columns) + size_t(c)] = sample(s + size_t(c)) - offset;
    }
    return 0;
}

// --- controller-specific parameters ------------------------------------------

HRESULT CQVOEMVarennaCCDCtrlr::SetBias(const Variant& value) {
    VendorWrite(0xB0, biasCounts(asDouble(value)), 39);
    return S_OK;
}

HRESULT CQVOEMVarennaCCDCtrlr::GetBias(Variant* value) {
    if (VendorReadReply(0xB0, 0, 40, 2) < 2)
        return Fail(E_FAIL, "The board did not answer its bias", "CQVOEMVarennaCCDCtrlr::GetBias");
    *value = Variant(ReplyWord() * kBiasVoltsPerCount);
    return 0;
}

HRESULT CQVOEMVarennaCCDCtrlr::SetRedOffset(const Variant& value) {
    const double v = asDouble(value);
    m_lastRedOffset = Variant(v);
    const int32_t magnitude = kestrola::hw::TruncInt32(std::fabs(v / 1.17647));
    const int32_t code = qvmono::HeldSum(int64_t{magnitude} + (v >= 0 ? 5000 : 5100));
    const auto [low, high] = RedOffsetRegisters();
    WriteRegister(low, static_cast<uint8_t>(code & 0xFF));
    Wait(10);
    WriteRegister(high, static_cast<uint8_t>((code >> 8) & 0xFF));
    return S_OK;
}

HRESULT CQVOEMVarennaCCDCtrlr::GetRedOffset(Variant* value) {
    kestrola::com::VariantCopy(value, &m_lastRedOffset);
    return 0;
}

HRESULT CQVOEMVarennaCCDCtrlr::WriteHeadBytes(std::initializer_list<uint8_t> bytes) {
    return WriteControllerData(kHeadMemory, bytes.begin(), static_cast<int32_t>(bytes.size()));
}

HRESULT CQVOEMVarennaCCDCtrlr::ReadHeadWord(uint8_t address, bool wordValue, double* value) {
    WriteHeadBytes({address});
    WriteHeadBytes({address});
    uint8_t bytes[2] = {};
    // A head that answered short has told no value; zeros are not its reading.
    const HRESULT hr = ReadControllerData(kHeadMemory, bytes, 2);
    if (FAILED(hr)) return hr;
    *value = wordValue ? bytes[0] + 256.0 * bytes[1] : bytes[0];
    return S_OK;
}

HRESULT CQVOEMVarennaCCDCtrlr::HeadValue(uint8_t address, bool wordValue, double scale,
                                         Variant* value) {
    double reading = 0;
    const HRESULT hr = ReadHeadWord(address, wordValue, &reading);
    if (FAILED(hr)) return hr;
    *value = Variant(reading * scale);
    return 0;
}

HRESULT CQVOEMVarennaCCDCtrlr::SetBiasE2Prom(const Variant& value) {
    const uint16_t counts = biasCounts(asDouble(value));
    return WriteHeadBytes({10, uint8_t(counts), uint8_t(counts >> 8)});
}

HRESULT CQVOEMVarennaCCDCtrlr::GetBiasE2Prom(Variant* value) {
    return HeadValue(10, true, kBiasVoltsPerCount, value);
}

HRESULT CQVOEMVarennaCCDCtrlr::SetGainE2Prom(const Variant& value) {
    int32_t gain = 0;
    if (!WholeHeadValue(value, &gain))
        return Fail(E_INVALIDARG, "The gain is not a 32-bit integer",
                    "CQVOEMVarennaCCDCtrlr::SetGainE2Prom");
    return WriteHeadBytes({9, static_cast<uint8_t>(static_cast<int8_t>(gain))});
}

HRESULT CQVOEMVarennaCCDCtrlr::GetGainE2Prom(Variant* value) {
    return HeadValue(9, false, 1.0, value);
}

HRESULT CQVOEMVarennaCCDCtrlr::SetRedOffsetE2Prom(const Variant& value) {
    int32_t whole = 0;
    if (!WholeHeadValue(value, &whole))
        return Fail(E_INVALIDARG, "The red offset is not a 32-bit integer",
                    "CQVOEMVarennaCCDCtrlr::SetRedOffsetE2Prom");
    const uint16_t word = static_cast<uint16_t>(whole);
    return WriteHeadBytes({12, uint8_t(word), uint8_t(word >> 8)});
}

HRESULT CQVOEMVarennaCCDCtrlr::GetRedOffsetE2Prom(Variant* value) {
    return HeadValue(12, true, 1.0, value);
}

HRESULT CQVOEMVarennaCCDCtrlr::SetSerialNumberE2Prom(const Variant& value) {
    int32_t whole = 0;
    if (!WholeHeadValue(value, &whole))
        return Fail(E_INVALIDARG, "The serial number is not a 32-bit integer",
                    "CQVOEMVarennaCCDCtrlr::SetSerialNumberE2Prom");
    const uint16_t word = static_cast<uint16_t>(whole);
    return WriteHeadBytes({14, uint8_t(word), uint8_t(word >> 8)});
}

HRESULT CQVOEMVarennaCCDCtrlr::GetSerialNumberE2Prom(Variant* value) {
    return HeadValue(14, true, 1.0, value);
}

HRESULT CQVOEMVarennaCCDCtrlr::SendCommandEx(qvStdCmdSet cmd, IQVParameterList* in) {
    switch (cmd) {
        case qv_std_set_controller_specific_parameter: {
            const int32_t token = QVParamLong(in, qv_pid_value_token);
            if (token < 1001 || token > 1006) return S_OK;
            // A value that is no number (none, a text, NaN) is refused, not
            // sent as 0.
            Variant raw;
            if (in) in->GetParameterById(qv_pid_parameter_value, raw.put());
            double number = 0;
            if (raw.isEmpty() || FAILED(raw.toDouble(&number)) || std::isnan(number))
                return Fail(E_INVALIDARG, "The parameter value is not a number",
                            "CQVOEMVarennaCCDCtrlr::SendCommandEx");
            const Variant value(number);
            // A value the head cannot take is refused, not written as another.
            switch (token) {
                case 1001: return SetBias(value);
                case 1002: return SetRedOffset(value);
                case 1003: return SetGainE2Prom(value);
                case 1004: return SetBiasE2Prom(value);
                case 1005: return SetRedOffsetE2Prom(value);
                case 1006: return SetSerialNumberE2Prom(value);
                default: return S_OK;
            }
        }
        case qv_std_get_controller_specific_parameter:
            return S_OK;
        default:
            return CQVOEMCCD::SendCommandEx(cmd, in);
    }
}

HRESULT CQVOEMVarennaCCDCtrlr::PostCommandEx(qvStdCmdSet cmd, IQVParameterList* in,
                                             IQVParameterList* out) {
    switch (cmd) {
        case qv_std_mcd_read_chip_info:
            if (out) out->Clear();
            return PostChipInfo(out, false);
        case qv_std_get_controller_specific_parameter: {
            if (out) out->Clear();
            Variant value;
            bool known = true;
            HRESULT hr = S_OK;
            switch (QVParamLong(in, qv_pid_value_token)) {
                case 1001: hr = GetBias(&value); break;
                case 1002: hr = GetRedOffset(&value); break;
                case 1003: hr = GetGainE2Prom(&value); break;
                case 1004: hr = GetBiasE2Prom(&value); break;
                case 1005: hr = GetRedOffsetE2Prom(&value); break;
                case 1006: hr = GetSerialNumberE2Prom(&value); break;
                default: known = false; break;
            }
            if (FAILED(hr)) return hr;
            if (known && out) {
                out->AddParameter(value, qv_pid_parameter_value);
                out->AddParameter(value, qv_pid_parameter_last_set_value);
            }
            return S_OK;
        }
        default:
            return CQVOEMCCD::PostCommandEx(cmd, in, out);
    }
}

// --- Amberwick ---------------------------------------------------------------

CQVOEMAmberwickCCDCtrlr::CQVOEMAmberwickCCDCtrlr(const qvstream& stream) : CQVOEMCCD(stream) {
    m_dummyPixels = 12;
    m_frameWidth = 324;
    m_frameHeight = 244;
    m_chipInfo.activeX = 324;
    m_chipInfo.activeY = 244;
    m_bytesPerSample = 2;
    m_strControllerName = u"Amberwick Controller (TC255p)";
}

CQVOEMAmberwickCCDCtrlr::~CQVOEMAmberwickCCDCtrlr() = default;

HRESULT CQVOEMAmberwickCCDCtrlr::ReadAndFillResultsObject(IQVParameterList* in,
                                                          IQVParameterList*) {
    const char* const function = "CQVOEMAmberwickCCDCtrlr::ReadAndFillResultsObject";
    ComPtr<IQVResultsProvider> results = QVResultsProviderOf(in);
    if (!results) return Fail(E_POINTER, "No results object", function);
    if (m_adc != 0) {
        QVErrorPrompt().Ask({u"Different ADC's not handled!!!", u"ERROR", MB_OK});
        return Fail(E_FAIL, "Different ADC's not handled!!!", function);
    }
    if (!m_fullChip || !m_fullChip->data)
        return Fail(E_FAIL, "The controller is not initialised", function);
    // The board reads the full chip only: further areas get no data.
    if (m_areaCount > 1)
        m_Logger.Log(1, "[%s] Only the full-chip area is read; %d areas were asked for\n",
                     function, int(m_areaCount));
    CQVAreaInfo& area = *m_fullChip;
    Variant pointer;
    if (FAILED(area.data->GetDataPtr(pointer.put())) || !pointer.byref)
        return Fail(E_POINTER, "The data object has no values", function);
    auto* out = static_cast<int32_t*>(pointer.byref);
    const int32_t rows = area.Rows(), columns = area.Columns();
    const size_t samples = m_frame.size();
    if (m_bytesPerSample == 2) {
        const size_t stride = size_t(m_frameWidth + m_dummyPixels);
        for (int32_t k = 0; k < rows; ++k) {
            const size_t start = stride * size_t(k) + 9 + size_t(m_dummyPixels);
            for (int32_t c = 0; c < columns; ++c) {
                const size_t i = start + size_t(c);
                out[size_t(k) * size_t(columns) + size_t(c)] = i < samples ? m_frame[i] : 0;
            }
        }
    } else if (m_bytesPerSample == 4) {
        std::memcpy(out, m_frame.data(), std::min(size_t(rows) * size_t(columns) * 4, samples * 2));
    } else {
        QVErrorPrompt().Ask({u"Unsupported Data Type", u"Error", MB_OK});
        return Fail(E_FAIL, "Unsupported Data Type", function);
    }
    // Results find their objects by description, so it carries the name too.
    area.data->put_Description(kestrola::com::BStr(u"AREA0").get());
    results->AppendDataObject(area.data.get(), Variant(u"AREA0"));
    // The results own this object now: the controller lets go of it, and the
    // next acquisition gets a new one (without one it fails as uninitialised
    // rather than write into the results).
    area.data = nullptr;
    const CQVAreaInfo geometry = area;
    return CreateFullChipArea(geometry);
}
