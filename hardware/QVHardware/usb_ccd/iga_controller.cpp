/*
 * Fills a command's results object with detector frames, either from one bulk read of the stream
 * or from frames an earlier read left behind. In an active scan the first call reads all
 * acquisitions together and hands out number 1; later calls hand out the next one without touching
 * the stream, and the last of them clears the scan. The points are reordered for the chip before
 * FillFrames spreads them over the areas, and bad pixels are corrected after it.
 */
#include "hardware/QVHardware/usb_ccd/iga_controller.h"

#include <cstring>

#include "hardware/QVHardware/usb_ccd/controller_lists.h"
#include "platform/com/safe_array.h"

using kestrola::com::ComPtr;
using kestrola::com::Variant;
using namespace QVSYSTEMLIBLib;

CQVIGACtrlr::CQVIGACtrlr(const qvstream& stream) : CQVCCDTricenCtrlr(stream) { BuildGainList(); }

CQVIGACtrlr::~CQVIGACtrlr() = default;

int32_t CQVIGACtrlr::BuildGainList() {
    // The entry with -1 closes the list, so further gains belong before it.
    m_gainList = {{1, u"1x", u"1601"}, {2, u"3x", u"1602"}, {-1, u"End Of List", u"xxx"}};
    m_gainCursor = 0;
    return 0;
}

// Walks the points frame by frame and area by area, both counted from 1, with one running offset.
// A failure returns at once and leaves the areas already filled as they are.
HRESULT CQVIGACtrlr::FillFrames(const std::vector<uint16_t>& points, int32_t frames) {
    // Negative counts are raised to 0 first; converted to size_t directly they would become huge.
    const size_t leading = static_cast<size_t>(std::max(0, m_rowPrefixCount));
    const size_t trailing = static_cast<size_t>(std::max(0, m_rowTrailingSkip));
    size_t offset = 0;
    for (int32_t f = 1; f <= frames; ++f) {
        for (int32_t a = 1; a <= m_areaCount; ++a) {
            CQVAreaInfo* area = GetAreaInfo(static_cast<uint32_t>(a), f);
            const int32_t columns = area->Columns(), rows = area->Rows();
            if (!area->data || columns < 1 || rows < 1) return E_FAIL;
            const size_t stride = size_t(columns) + leading + trailing;
            // Rows are read with the leading skip only between them, as the
            // detector sends them; the area's block holds the trailing too.
            const size_t last = offset + leading + size_t(rows - 1) * (size_t(columns) + leading) +
                                size_t(columns);
            // Only points really used must be present. With 4 columns, 2 rows, one leading and one
            // trailing point, an area at offset 0 needs 1 + 5 + 4 = 10 points, though it moves the
            // offset on by 12.
            if (last > points.size()) return E_FAIL;
            Variant pointer;
            if (FAILED(area->data->GetDataPtr(pointer.put())) || !pointer.byref) return E_FAIL;
            auto* values = static_cast<int32_t*>(pointer.byref);
            for (int32_t r = 0; r < rows; ++r)
                for (int32_t c = 0; c < columns; ++c) {
                    const uint16_t point =
                        points[offset + leading + size_t(r) * (size_t(columns) + leading) + size_t(c)];
                    // Adding 0x8000 and keeping 16 bits shifts the unsigned range: 0x8000 becomes
                    // 0, 0 becomes 32768 and 0x7FFF becomes 65535. Signed data keeps its sign, so
                    // 0xFFFF becomes -1.
                    values[size_t(r) * size_t(columns) + size_t(c)] =
                        m_signedData ? static_cast<int16_t>(point)
                                     : static_cast<uint16_t>(point + 0x8000);
                }
            offset += size_t(rows) * stride;
        }
    }
    return S_OK;
}

HRESULT CQVIGACtrlr::ReadAndFillResultsObject(IQVParameterList* in, IQVParameterList*) {
    ComPtr<IQVResultsProvider> results = QVResultsProviderOf(in);
    if (!results) return E_POINTER;
    results->Clear();
    CQVSmartScanState& scan = m_smartScan;
    if (scan.m_active && scan.m_doingDark && scan.m_darkResults) {
        ReplayDarkResults(results.get());
        return S_OK;
    }
    if (scan.m_active && scan.m_lastAcqReturned < scan.m_lastAcqRead) {
        // Advanced before the hand-out, so an acquisition that fails to be handed out is not
        // offered again.
        const int32_t k = ++scan.m_lastAcqReturned;
        const HRESULT hr = HandOutAcquisition(k, results.get());
        // The series is over: its progress goes, its settings stay.
        if (k == scan.m_acquisitionCount) scan.ClearActive();
        return hr;
    }

    const int32_t frames = scan.m_doingDark ? 1 : std::max(1, scan.m_acquisitionCount);
    if (m_readSize < 1) return E_FAIL;
    // One byte of m_readSize is counted once for the whole series: 1025 bytes and 3 acquisitions
    // give 1024 * 3 + 1 = 3073. The product is formed in 64 bits so that a long series cannot
    // overflow before the size check.
    const int64_t block =
        scan.m_active ? int64_t{m_readSize - 1} * scan.m_acquisitionCount + 1 : m_readSize;
    if (!ReadSizeFits(m_readSize, block, 2)) {
        scan.ClearActive();
        return CheckReadSize(m_readSize, block, 2, "CQVIGACtrlr::ReadAndFillResultsObject");
    }
    const auto bytes = static_cast<int32_t>(block);
    SetReadoutStartTime();
    Variant saved;
    m_Stream.GetTimeout(saved.put());
    m_Stream.SetTimeout(Variant(kReadTimeoutMs));
    kestrola::com::SAFEARRAY* array = nullptr;
    HRESULT hr = m_Stream.ReadBinaryArray(&array, bytes);
    // Restored before the read's result is examined, so a failed read does not leave its own
    // timeout on the stream.
    m_Stream.SetTimeout(saved);
    SetReadoutEndTime();
    std::vector<uint16_t> points;
    if (SUCCEEDED(hr) && array) {
        // The division drops an odd last byte: 3073 bytes give 1536 points.
        points.resize(static_cast<size_t>(bytes) / 2);
        std::memcpy(points.data(), array->pvData, points.size() * 2);
    }
    if (array) kestrola::com::SafeArrayDestroy(array);
    if (SUCCEEDED(hr) && !points.empty()) ReorderPixelsBasedOnChipType(points.data(), points.size());
    // A read that succeeds without an array leaves points empty, and FillFrames then fails at the
    // first area.
    if (SUCCEEDED(hr)) hr = FillFrames(points, frames);
    if (FAILED(hr)) {
        // Ends the scan, so the next call does not go on with a series whose frames are
        // incomplete.
        scan.ClearActive();
        m_ErrHandler.Reset();
        m_ErrHandler.SetError(hr, "The detector's data did not arrive complete");
        m_ErrHandler.AddFunctionName("CQVIGACtrlr::ReadAndFillResultsObject");
        m_ErrHandler.PostErrorInfo();
        return hr;
    }
    CorrectBadPixels();
    // With 5 frames read and 1 returned, the next four calls are served from the frames in hand. A
    // dark reading leaves both counters alone.
    if (scan.m_active && !scan.m_doingDark) scan.m_lastAcqRead = frames;
    hr = HandOutAcquisition(1, results.get());
    if (scan.m_active && !scan.m_doingDark) scan.m_lastAcqReturned = 1;
    SetProcessingEndTime();
    EndDarkAcquisition(results.get(), true);
    return hr;
}
