// Start, acquisition format and read-out of the Tricen-series electronics:
// one binary block of little-endian 16-bit points, row after row (each row
// led by the row-prefix points), area after area, acquisition after
// acquisition, widened into the 32-bit data objects of the areas.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "hardware/QVHardware/ccd/tricen_controller.h"
#include "hardware/QVHardware/mono/mw_based_controller.h"
#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "hardware/support/com_error.h"
#include "platform/com/safe_array.h"
#include "platform/os/clock.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

void CQVCCDTricenCtrlr::BuildStartCommand(std::string* text, IQVParameterList* in) {
    const bool hardwareTimed = OperatingModeFlag(qvDevOpModeAcqHWTimeBased);
    const std::string dev = QVParamText(in, qv_pid_device_number, "0");
    const bool open = QVParamFlag(in, qv_pid_shutter_flag);
    m_smartScan.m_doingDark = !open;
    if (m_smartScan.m_acquisitionCount < 2 || !hardwareTimed || !open) {
        *text = "Z311," + dev + (open ? ",1" : ",0");
        return;
    }
    const int32_t shutter = m_smartScan.m_shutterMode;
    *text = "Z329," + dev + "," + std::to_string(m_smartScan.m_acquisitionCount) +
            (shutter == 2 || shutter == 3 ? ",1" : ",0");
    m_smartScan.m_active = 1;
    m_smartScan.m_doingDark = false;
}

int32_t CQVCCDTricenCtrlr::GetCCDTricenAcqFormatToSend(IQVParameterList* in) {
    if (GetLocalOperatingMode(qvDevOpModeAcqHWTimeBased) &&
        OperatingModeFlag(qvDevOpModeAcqHWTimeBased) && m_smartScan.m_acquisitionCount > 1) {
        m_Logger.Log(2200, "[%s] Blast Mode Enabled... Sending in acq format...\n",
                     "CQVCCDTricenCtrlr::GetCCDTricenAcqFormatToSend");
        m_acqFormat = 2;
    } else {
        m_acqFormat = QVParamLong(in, qv_pid_acq_format);
    }
    return m_acqFormat;
}

int32_t CQVCCDTricenCtrlr::ResendAcqFormat() {
    m_pCmdIn->Clear();
    m_pCmdIn->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
    m_pCmdIn->AddParameter(Variant(m_areaCount), qv_pid_ccd_num_areas);
    m_pCmdIn->AddParameter(Variant(m_acqFormat), qv_pid_acq_format);
    SendCommandEx(qv_std_mcd_define_acq_format, m_pCmdIn.get());
    FlushInputIfEnabled();
    m_pCmdIn->Clear();
    m_pCmdOut->Clear();
    m_pCmdIn->AddParameter(Variant(int32_t(0)), qv_pid_device_number);
    PreCommandEx(qv_std_detector_get_data_size, m_pCmdIn.get());
    SendCommandEx(qv_std_detector_get_data_size, m_pCmdIn.get());
    PostCommandEx(qv_std_detector_get_data_size, m_pCmdIn.get(), m_pCmdOut.get());
    return 1;
}

HRESULT CQVCCDTricenCtrlr::ReadRawBlock(int32_t b, int32_t n, std::vector<uint16_t>* points) {
    if (b < 1 || n < 1) return E_FAIL;
    // Newer firmware sends a running series as one block of all its
    // acquisitions, a dark pass inside it included; older firmware sends n
    // blocks of b bytes, each starting (b / 2) x 2 bytes after the last.
    const bool oneBlock = GetFirmwareVersion() > 1.8;
    const int32_t blocks = oneBlock ? 1 : n;
    const int32_t series = std::max(1, m_smartScan.m_acquisitionCount);
    const int64_t block = oneBlock && m_smartScan.m_active ? int64_t{b - 1} * series + 1 : b;
    const size_t step = oneBlock ? 0 : static_cast<size_t>(b / 2) * 2;
    const int64_t total = static_cast<int64_t>(step) * blocks + block;
    if (HRESULT checked = CheckReadSize(b, total, 2, "CQVCCDTricenCtrlr::ReadRawBlock");
        FAILED(checked))
        return checked;
    const auto bytes = static_cast<int32_t>(block);
    // A generous explicit time-out: 0 would mean "at once" on one port and
    // "for ever" on another.
    Variant saved;
    m_Stream.GetTimeout(saved.put());
    m_Stream.SetTimeout(Variant(m_readoutTimeoutMs));
    HRESULT hr = S_OK;
    SetReadoutStartTime();
    std::vector<uint8_t> buffer(step * static_cast<size_t>(blocks) + static_cast<size_t>(bytes), 0);
    for (int32_t i = 0; i < blocks && SUCCEEDED(hr); ++i) {
        // The array read checks the count: a short block is an error.
        kestrola::com::SAFEARRAY* array = nullptr;
        hr = m_Stream.ReadBinaryArray(&array, bytes);
        if (SUCCEEDED(hr) && array)
            std::memcpy(buffer.data() + step * static_cast<size_t>(i), array->pvData,
                        static_cast<size_t>(bytes));
        if (array) kestrola::com::SafeArrayDestroy(array);
    }
    const size_t used = oneBlock ? static_cast<size_t>(bytes) : step * static_cast<size_t>(n);
    points->assign(used / 2 + (oneBlock ? 0 : 1), 0);
    // An empty block has no storage to copy from or to.
    if (used >= 2) std::memcpy(points->data(), buffer.data(), (used / 2) * 2);
    m_Stream.SetTimeout(saved);
    SetReadoutEndTime();
    return hr;
}

HRESULT CQVCCDTricenCtrlr::FillAreasFromRaw(const std::vector<uint16_t>& points,
                                            int32_t acquisitions, uint16_t offset) {
    size_t source = 0;
    for (int32_t f = 1; f <= acquisitions; ++f) {
        for (int32_t a = 1; a <= m_areaCount; ++a) {
            CQVAreaInfo* area = GetAreaInfo(static_cast<uint32_t>(a), f);
            const int32_t columns = area->Columns(), rows = area->Rows();
            if (!area->data || columns < 1 || rows < 1 || m_rowPrefixCount < 0) return E_FAIL;
            // In 64 bits: the row prefix is the electronics' number.
            const size_t stride =
                static_cast<size_t>(columns) + static_cast<size_t>(m_rowPrefixCount);
            if (source + stride * static_cast<size_t>(rows) > points.size()) return E_FAIL;
            Variant pointer;
            if (FAILED(area->data->GetDataPtr(pointer.put())) || !pointer.byref) return E_FAIL;
            area->data->SetPropertyValue(qvDIPFlippedX, Variant(false));
            auto* elements = static_cast<int32_t*>(pointer.byref);
            for (int32_t y = 0; y < rows; ++y) {
                const uint16_t* row = points.data() + source + static_cast<size_t>(y) * stride +
                                      static_cast<size_t>(m_rowPrefixCount);
                int32_t* target = elements + static_cast<size_t>(y) * columns;
                for (int32_t x = 0; x < columns; ++x)
                    target[x] = static_cast<uint16_t>(row[x] + offset);
            }
            source += stride * static_cast<size_t>(rows);
        }
    }
    return S_OK;
}

HRESULT CQVCCDTricenCtrlr::ProcessRawBlock(std::vector<uint16_t>* points, int32_t acquisitions) {
    const int32_t byteCount = static_cast<int32_t>(points->size() * 2);
    auto* bytes = reinterpret_cast<uint8_t*>(points->data());
    ScaleData16(bytes, byteCount);
    ReorderRawDataBasedOnChipType(bytes, byteCount, m_chipInfo.readOutDirection, acquisitions);
    return FillAreasFromRaw(*points, acquisitions, m_adc == 0 ? 32768 : 0);
}

HRESULT CQVCCDTricenCtrlr::ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList*) {
    const ComPtr<IQVResultsProvider> results = QVResultsProviderOf(in);
    if (!results) return E_POINTER;
    results->Clear();
    CQVSmartScanState& scan = m_smartScan;
    int32_t n = scan.m_acquisitionCount;

    if (scan.m_active && scan.m_doingDark && scan.m_darkResults) {
        ReplayDarkResults(results.get());
        return S_OK;
    }
    if (scan.m_active && scan.m_lastAcqReturned < scan.m_lastAcqRead && !scan.m_doingDark) {
        const int32_t k = ++scan.m_lastAcqReturned;
        const HRESULT hr = HandOutAcquisition(k, results.get());
        if (k == n) scan.ClearActive();
        return hr;
    }

    if (scan.m_doingDark) n = 1;
    std::vector<uint16_t> points;
    HRESULT hr = S_OK;
    try {
        hr = ReadRawBlock(m_readSize, n, &points);
    } catch (const _com_error&) {
        // A refused size or a failed port: the series ends with it.
        scan.ClearActive();
        throw;
    }
    SetProcessingStartTime();
    const char* failure = "The detector's data did not arrive complete";
    if (SUCCEEDED(hr)) hr = FlushInputIfEnabled();
    if (SUCCEEDED(hr) && scan.m_active) {
        int32_t reference = 1;
        if (GetFirmwareVersion() > 1.8) {
            m_Stream << "Z350"
                     << "0" << qvsendCR;
            // Without its reply the numbers of the reply before would stand
            // as the sum.
            hr = m_Stream.Confirm();
            if (SUCCEEDED(hr)) hr = m_Stream.Read();
            if (FAILED(hr)) failure = "The controller did not answer the series' reference sum";
            reference = kestrola::hw::TruncInt32(m_Stream.GetValue(0));
        }
        if (SUCCEEDED(hr))
            for (int32_t i = 1; i <= n; ++i) scan.m_referenceSums[i] = reference;
    }
    if (SUCCEEDED(hr)) hr = ProcessRawBlock(&points, n);
    if (FAILED(hr)) {
        // Nothing of a short or failed read goes out as data; a refused
        // read size has posted its own error.
        scan.ClearActive();
        if (hr == E_INVALIDARG) return hr;
        m_ErrHandler.Reset();
        m_ErrHandler.SetError(hr, failure);
        m_ErrHandler.AddFunctionName("CQVCCDTricenCtrlr::ReadAndFillResultsObject");
        m_ErrHandler.PostErrorInfo();
        return hr;
    }
    if (scan.m_active && !scan.m_doingDark) scan.m_lastAcqRead = n;
    CorrectBadPixels();
    hr = HandOutAcquisition(1, results.get());
    if (scan.m_active && !scan.m_doingDark) scan.m_lastAcqReturned = 1;
    SetProcessingEndTime();
    EndDarkAcquisition(results.get(), scan.m_acquisitionCount > 1);
    return hr;
}

int32_t CQVCCDTricenCtrlr::ReorderRawDataBasedOnChipType(uint8_t* data, int32_t byteCount,
                                                         int32_t direction, int32_t n) {
    if (direction != 3 || !data || !m_areas.count(1)) return 0;
    std::vector<size_t> widths;  // row widths in reading order: last area first
    size_t span = 0;
    const auto& first = m_areas[1];
    for (auto it = first.rbegin(); it != first.rend(); ++it) {
        const size_t width = static_cast<size_t>(std::max(0, it->second->Columns())) +
                             static_cast<size_t>(std::max(0, m_rowPrefixCount));
        const size_t rows = static_cast<size_t>(std::max(0, it->second->Rows()));
        // Rows beyond the block cannot be flipped: nothing is.
        if (width != 0 && rows > static_cast<size_t>(std::max(0, byteCount)) / width) return 0;
        widths.insert(widths.end(), rows, width);
        span += width * rows;
    }
    if (span == 0 || n < 1 ||
        static_cast<size_t>(n) > static_cast<size_t>(std::max(0, byteCount)) / 2 / span)
        return 0;
    const uint32_t start = kestrola::os::tickCount();
    auto* points = reinterpret_cast<uint16_t*>(data);
    // Every point of the span is written below: no clearing needed.
    std::unique_ptr<uint16_t[]> flipped(new uint16_t[span]);
    for (int32_t j = 0; j < n; ++j) {
        uint16_t* acquisition = points + static_cast<size_t>(j) * span;
        size_t read = 0, write = span;
        for (size_t width : widths) {
            write -= width;
            std::memcpy(flipped.get() + write, acquisition + read, width * 2);
            read += width;
        }
        std::memcpy(acquisition, flipped.get(), span * 2);
    }
    m_Logger.Log(3400, "Time to Flip on chip type = [%ld] ms\n",
                 long(kestrola::os::tickDiff(kestrola::os::tickCount(), start)));
    return 0;
}

namespace {

// Rows of `count` pixels, `stride` points apart and `prefix` points into
// each row: chip type 2 becomes its odd pixels then its even ones; chip
// type 101 keeps the even pixels and writes the odd ones into the odd places
// counted from the end. Only rows that lie whole inside the points change.
template <class Point>
void reorderRowPixels(Point* data, size_t points, int32_t type, int32_t count, int32_t rows,
                      size_t stride, size_t prefix) {
    if ((type != 2 && type != 101) || !data || count < 1) return;
    std::vector<Point> row(static_cast<size_t>(count));
    for (int32_t r = 0; r < rows; ++r) {
        if (size_t(r) * stride + prefix + size_t(count) > points) return;
        Point* pixels = data + size_t(r) * stride + prefix;
        std::copy(pixels, pixels + count, row.begin());
        if (type == 2) {
            int32_t at = 0;
            for (int32_t i = 1; i < count; i += 2) pixels[at++] = row[size_t(i)];
            for (int32_t i = 0; i < count; i += 2) pixels[at++] = row[size_t(i)];
        } else {
            const int32_t lastOdd = count % 2 == 0 ? count - 1 : count - 2;
            for (int32_t l = 0; 2 * l + 1 < count; ++l)
                pixels[lastOdd - 2 * l] = row[size_t(2 * l + 1)];
        }
    }
}

}  // namespace

int32_t CQVCCDTricenCtrlr::ReorderPixelsBasedOnChipType(uint16_t* data, size_t points) {
    ReorderPixelsOfWidth(reinterpret_cast<uint8_t*>(data), points * 2, 2);
    return 0;
}

void CQVCCDTricenCtrlr::ReorderPixelsOfWidth(uint8_t* bytes, size_t byteCount, int32_t width) {
    const int32_t prefix = std::max(0, m_rowPrefixCount);
    const size_t stride =
        size_t(std::max(0, m_chipInfo.activeX)) + size_t(prefix) + size_t(std::max(0, m_rowSuffixCount));
    const int32_t type = m_chipInfo.chipType, count = m_chipInfo.activeX;
    const int32_t rows = m_smartScan.m_acquisitionCount;
    if (width == 2)
        reorderRowPixels(reinterpret_cast<uint16_t*>(bytes), byteCount / 2, type, count, rows,
                         stride, size_t(prefix));
    else if (width == 4)
        reorderRowPixels(reinterpret_cast<uint32_t*>(bytes), byteCount / 4, type, count, rows,
                         stride, size_t(prefix));
}
